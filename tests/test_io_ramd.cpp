/*
 * Exercises in-memory input and output through free functions sharing global positions such as
 * in_pos, and through ramd_reader and ramd_writer objects, whose effect on those globals is
 * checked only after their scope closes.
 */
#include <gtest/gtest.h>

#include "support.h"

TEST(MemoryStreams, ReadsPastTheEndYieldZeroAndStopAtTheEnd)
{
    streams s(from_hex("11 22 33"), 0);
    EXPECT_EQ(get_byte(), 0x11u);
    EXPECT_EQ(get_dword(), 0x00003322u);  // two real bytes, then zeros
    EXPECT_EQ(in_pos, 3u);
    EXPECT_EQ(get_byte(), 0u);
    EXPECT_EQ(get_dword(), 0u);
    EXPECT_EQ(in_pos, 3u);
}

TEST(MemoryStreams, DwordsAreLittleEndian)
{
    streams s(from_hex("78 56 34 12 FF"), 16);
    EXPECT_EQ(get_dword(), 0x12345678u);
    put_dword(0xA1B2C3D4);
    put_byte(0x1FF);  // only the low 8 bits are stored
    EXPECT_EQ(to_hex(s.output()), "D4 C3 B2 A1 FF");
}

TEST(MemoryStreams, WriterGrowsPastItsCapacityAndKeepsEverything)
{
    // The loop emits 1000 single bytes and 143 dwords, 1572 bytes in all, against the 3 passed
    // here.
    streams s({}, 3);
    bytes expected;
    {
        ramd_writer w;
        w.attach();
        for (uint32_t i = 0; i < 1000; ++i) {
            w.put_byte(i);
            expected.push_back(static_cast<uint8_t>(i));
            if (i % 7 == 0) {
                // Repeats the low byte of i four times, so byte order cannot matter: 7 gives
                // 0x07070707.
                w.put_dword((i & 0xFF) * 0x01010101u);
                for (int k = 0; k < 4; ++k)
                    expected.push_back(static_cast<uint8_t>(i));
            }
        }
    }
    EXPECT_FALSE(out_overflow);
    EXPECT_GE(out_size, out_pos);
    EXPECT_EQ(s.output(), expected);
}

TEST(MemoryStreams, ReaderLeaseReturnsItsPosition)
{
    streams s(from_hex("01 02 03 04 05"), 0);
    {
        // The inner block ends r's lifetime before in_pos is compared.
        ramd_reader r;
        r.attach();
        EXPECT_EQ(r.get_byte(), 1u);
        EXPECT_EQ(r.get_dword(), 0x05040302u);
        EXPECT_FALSE(r.more());
    }
    EXPECT_EQ(in_pos, 5u);
}
