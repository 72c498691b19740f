/*
 * Checks the value a new TFrame starts with and the first-in, first-out order of TFrameQueue,
 * including the moments when it runs empty. Each queue test feeds it one-byte frames, whose first
 * data byte tells them apart once Get hands them back.
 */
#include "link/FrameQueue.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<TFrame> Tagged(std::uint8_t tag) {
    auto frame = std::make_unique<TFrame>();
    frame->data[0] = tag;
    frame->size = 1;
    return frame;
}

TEST(Frame, NewFrameIsZeroedAndRequiresAResponse) {
    const TFrame frame;
    EXPECT_TRUE(std::all_of(frame.data.begin(), frame.data.end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(frame.size, 0);
    EXPECT_EQ(frame.crcH, 0);
    EXPECT_EQ(frame.crcL, 0);
    EXPECT_TRUE(frame.isResponseRequired);
    // The indexes just outside the array, one below the start and one past the end, must read as
    // 0.
    EXPECT_EQ(frame.At(-1), 0);
    EXPECT_EQ(frame.At(TFrame::Capacity), 0);
}

TEST(FrameQueue, GetOnEmptyQueueGivesNothingAndStaysEmpty) {
    TFrameQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Get(), nullptr);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(FrameQueue, FramesLeaveInTheOrderAdded) {
    TFrameQueue queue;
    queue.Add(Tagged('A'));
    queue.Add(Tagged('B'));
    queue.Add(Tagged('C'));
    EXPECT_EQ(queue.Get()->data[0], 'A');
    EXPECT_EQ(queue.Get()->data[0], 'B');
    EXPECT_EQ(queue.Get()->data[0], 'C');
    EXPECT_TRUE(queue.IsEmpty());

    // After the last one is taken, a new frame is both first and last.
    queue.Add(Tagged('D'));
    queue.Add(Tagged('E'));
    EXPECT_EQ(queue.Get()->data[0], 'D');
    EXPECT_EQ(queue.Get()->data[0], 'E');
    EXPECT_EQ(queue.Get(), nullptr);
}

TEST(FrameQueue, ClearDiscardsEverythingAndTheQueueStaysUsable) {
    TFrameQueue queue;
    // Freeing frames by recursion could exhaust the stack at this length. The tag wraps at 256,
    // which does no harm because no tag of these frames is read.
    for (int i = 0; i < 100000; ++i) {
        queue.Add(Tagged(static_cast<std::uint8_t>(i)));
    }
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Get(), nullptr);
    queue.Add(Tagged('Z'));
    EXPECT_EQ(queue.Get()->data[0], 'Z');
}

} // namespace
