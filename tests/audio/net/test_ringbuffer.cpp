/*
 * Tests the byte ring that passes data from a writing thread to a reading one: order across
 * wrap-around, lossless streaming while both sides block, why a read got nothing, waking on
 * cancel, and waitFor. Reads and waits come with or without a deadline; a deadline from past()
 * makes them return at once with what is already buffered.
 */
#include "net/ringbuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

using vbass::RingBuffer;

namespace {

RingBuffer::Clock::time_point past() { return RingBuffer::Clock::now() - std::chrono::seconds(1); }

} // namespace

// Chunk sizes around the capacity make the copies wrap at every offset of the buffer.
TEST(NetRingBuffer, KeepsOrderAcrossWrapAround)
{
    const size_t capacity = 7;
    // Capacity 7 and each round reads everything back, so every write fits, and its start moves on
    // by chunk mod 7, reaching each offset.
    for (size_t chunk : {1, 2, 3, 5, 6, 7}) {
        RingBuffer ring(capacity);
        std::vector<uint8_t> out;
        uint8_t next = 0;
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> in(chunk);
            for (auto& b : in)
                b = next++;
            ASSERT_EQ(ring.write(in.data(), in.size()), chunk);
            uint8_t buf[16];
            size_t got = ring.read(buf, sizeof buf, past());
            out.insert(out.end(), buf, buf + got);
        }
        ASSERT_EQ(out.size(), 20 * chunk) << "chunk " << chunk;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], uint8_t(i)) << "chunk " << chunk << " at " << i;
    }
}

// A megabyte through a ring far smaller than it: both sides block in turn and nothing is lost.
TEST(NetRingBuffer, StreamsBetweenThreadsWithoutLoss)
{
    RingBuffer ring(1000);
    const size_t total = 1 << 20;
    std::thread producer([&] {
        std::vector<uint8_t> chunk(777);
        for (size_t sent = 0; sent < total;) {
            size_t n = std::min(chunk.size(), total - sent);
            for (size_t i = 0; i < n; ++i)
                chunk[i] = uint8_t((sent + i) * 31);
            // write blocks while the ring is full, letting 777-byte chunks pass through a
            // 1000-byte ring.
            ring.write(chunk.data(), n);
            sent += n;
        }
        // close lets the reader drain the remaining bytes and then get End.
        ring.close();
    });
    size_t received = 0;
    bool ordered = true;
    uint8_t buf[1500];
    RingBuffer::ReadStatus status;
    // Without a deadline, read blocks until data arrives or the ring is closed or cancelled; the
    // first 0 ends the loop.
    while (size_t n = ring.read(buf, sizeof buf, &status)) {
        for (size_t i = 0; i < n; ++i)
            ordered = ordered && buf[i] == uint8_t((received + i) * 31);
        received += n;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received, total);
    EXPECT_EQ(status, RingBuffer::ReadStatus::End);
    // totalWritten counts every byte accepted over the ring's life, not just the bytes it holds
    // now.
    EXPECT_EQ(ring.totalWritten(), total);
}

TEST(NetRingBuffer, ReadStatusTellsWhyNothingCame)
{
    uint8_t b = 0;
    RingBuffer::ReadStatus status;

    RingBuffer empty(4);
    EXPECT_EQ(empty.read(&b, 1, past(), &status), 0u);
    EXPECT_EQ(status, RingBuffer::ReadStatus::TimedOut);

    RingBuffer closed(4);
    closed.write("xy", 2);
    closed.close();
    EXPECT_EQ(closed.write("z", 1), 0u) << "no writes after close";
    uint8_t two[2];
    EXPECT_EQ(closed.read(two, 2, past(), &status), 2u) << "closing keeps what is buffered";
    EXPECT_EQ(closed.read(&b, 1, &status), 0u);
    EXPECT_EQ(status, RingBuffer::ReadStatus::End);

    RingBuffer cancelled(4);
    cancelled.write("xy", 2);
    cancelled.cancel();
    // Unlike close, cancel discards the buffered bytes.
    EXPECT_EQ(cancelled.read(&b, 1, &status), 0u) << "cancelling drops what is buffered";
    EXPECT_EQ(status, RingBuffer::ReadStatus::Cancelled);
}

// Each blocked side must wake when the other end goes away, or a freed stream would hang.
TEST(NetRingBuffer, CancelWakesBlockedReaderAndWriter)
{
    RingBuffer ring(4);
    // The ring is full, so the writer thread blocks; the empty ring below blocks its reader.
    ring.write("full", 4);
    size_t written = 99;
    std::thread writer([&] { written = ring.write("more", 4); });

    RingBuffer empty(4);
    uint8_t b;
    RingBuffer::ReadStatus status = RingBuffer::ReadStatus::Data;
    std::thread reader([&] { empty.read(&b, 1, &status); });

    ring.cancel();
    empty.cancel();
    writer.join();
    reader.join();
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(status, RingBuffer::ReadStatus::Cancelled);
}

TEST(NetRingBuffer, WaitForReturnsOnFillOrEnd)
{
    RingBuffer ring(8);
    std::thread producer([&] { ring.write("abcdefgh", 8); });
    // The result may be above 6, since the producer writes all 8 bytes in one call.
    EXPECT_GE(ring.waitFor(6, RingBuffer::Clock::time_point::max()), 6u);
    producer.join();
    // A request larger than the capacity of 8 waits only for a full ring.
    EXPECT_EQ(ring.waitFor(100, RingBuffer::Clock::time_point::max()), 8u)
        << "asking for more than fits waits for a full buffer";

    RingBuffer ending(8);
    std::thread closer([&] { ending.write("ab", 2); ending.close(); });
    // close ends the wait early with fewer bytes than asked.
    EXPECT_EQ(ending.waitFor(8, RingBuffer::Clock::time_point::max()), 2u);
    closer.join();
    // waitFor does not consume anything: the 2 bytes are still buffered.
    EXPECT_EQ(ending.waitFor(8, past()), 2u);
}
