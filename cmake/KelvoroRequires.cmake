# kelvoro_requires(RESULT WHAT
#                  PACKAGE NAME DEBIAN_PACKAGE [find_package arguments...]
#                  [PACKAGE ...])
#
# Looks quietly for every CMake package NAME (find_package(NAME QUIET ...)).
# Sets RESULT to ON when all are found. Otherwise sets it to OFF and says,
# in one configure message, which are missing, each with the Debian package
# that provides it, and that WHAT is left out:
#   -- Not found: GTest (Debian: libgtest-dev); left out: the tests
# The imported targets of the packages found are visible from the calling
# directory down.
function(kelvoro_requires result what)
  set(missing "")
  set(args ${ARGN})
  list(POP_FRONT args keyword)
  while(DEFINED keyword)
    if(NOT keyword STREQUAL "PACKAGE")
      message(FATAL_ERROR "kelvoro_requires: PACKAGE expected, not ${keyword}")
    endif()
    list(POP_FRONT args name debian)
    if(NOT DEFINED debian)
      message(FATAL_ERROR "kelvoro_requires: PACKAGE ${name} needs its Debian package")
    endif()
    set(find_arguments "")
    unset(keyword)
    while(args)
      list(POP_FRONT args next)
      if(next STREQUAL "PACKAGE")
        set(keyword PACKAGE)
        break()
      endif()
      list(APPEND find_arguments ${next})
    endwhile()
    find_package(${name} QUIET ${find_arguments})
    if(NOT ${name}_FOUND)
      list(APPEND missing "${name} (Debian: ${debian})")
    endif()
    unset(debian)
  endwhile()
  if(missing)
    list(JOIN missing ", " missing)
    message(STATUS "Not found: ${missing}; left out: ${what}")
    set(${result} OFF PARENT_SCOPE)
  else()
    set(${result} ON PARENT_SCOPE)
  endif()
endfunction()
