#include "driver/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "driver/signals_held.h"

namespace {

// The temporary files of the run, for the signal handler to remove: a run
// has at most two at once (rkgraph.tim's and the target's).
constexpr int slots = 2;
char pending_path[slots][PATH_MAX];
volatile sig_atomic_t pending[slots];

// The signals that remove them. They are held back (signals_held) while a
// temporary file is made, listed, renamed or removed, so that the list
// always names what exists.
const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_pending_and_die(int sig)
{
    for (int i = 0; i < slots; ++i)
        if (pending[i])
            ::unlink(pending_path[i]);
    // End by the same signal, so that the caller sees how the run ended.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_handlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : cleanup_signals) {
        struct sigaction old;
        // A signal ignored by whoever started the program stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa = {};
        sa.sa_handler = remove_pending_and_die;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
    // Past a file size limit a write fails (and is reported) instead of
    // killing the program, which would leave its temporary file behind.
    std::signal(SIGXFSZ, SIG_IGN);
}


// The file that `name` finally names, following symbolic links; false when
// the links do not end (or form a loop).
bool follow_links(const char* name, std::string& path)
{
    path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char link[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0)
            return false;
        link[n] = '\0';
        size_t slash = path.rfind('/');
        if (link[0] == '/' || slash == std::string::npos)
            path = link;
        else
            path = path.substr(0, slash + 1) + link;
    }
    return false;
}

std::string directory_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

unsigned creation_mode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

target_file::~target_file() { discard(); }

void target_file::discard()
{
    signals_held held(cleanup_signals);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (slot_ >= 0) {
        ::unlink(temp_.c_str());
        pending[slot_] = 0;
        slot_ = -1;
    }
}

bool target_file::open(const char* name)
{
    install_handlers();
    // A name that cannot be a file's (empty, or ending in a slash) is refused
    // now, as its creation would be, not when the rename fails after coding.
    if (!follow_links(name, final_) || final_.empty() || final_.back() == '/')
        return false;
    struct stat st;
    bool exists = ::stat(final_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fd_ = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        return fd_ >= 0;
    }
    if (exists && ::faccessat(AT_FDCWD, final_.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    mode_ = exists ? st.st_mode & 0777 : creation_mode();

    temp_ = directory_of(final_) + "/.kelvoro-XXXXXX";
    if (temp_.size() >= PATH_MAX)
        return false;
    {
        signals_held held(cleanup_signals);
        fd_ = ::mkstemp(temp_.data());
        if (fd_ < 0)
            return false;
        for (slot_ = 0; pending[slot_]; ++slot_)
            assert(slot_ + 1 < slots);
        std::memcpy(pending_path[slot_], temp_.c_str(), temp_.size() + 1);
        pending[slot_] = 1;
    }
    if (exists) {
        struct stat made;
        if (::fstat(fd_, &made) != 0)
            return false;
        if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
            ::fchown(fd_, st.st_uid, st.st_gid) != 0)
            return false;
    }
    return true;
}

bool target_file::write(std::span<const uint8_t> data)
{
    const uint8_t* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        // One call writes at most about 2 GiB on Linux.
        ssize_t n = ::write(fd_, p, left < (size_t(1) << 30) ? left : size_t(1) << 30);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written_ = false;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool target_file::commit()
{
    if (slot_ < 0) {  // written in place
        bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return closed && written_;
    }
    bool ok = written_ && ::fchmod(fd_, mode_) == 0 && ::fsync(fd_) == 0;
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (!ok) {
        discard();
        return false;
    }
    signals_held held(cleanup_signals);
    if (::rename(temp_.c_str(), final_.c_str()) != 0) {
        discard();
        return false;
    }
    pending[slot_] = 0;
    slot_ = -1;
    return true;
}
