/*
 * Tests the publisher's outgoing queue by itself, with no broker, timer or event loop. Messages
 * are pushed, the counts are read, and Drain turns what is left into text so that contents and
 * order are compared in one go. Drain takes the messages out, so counts of a filled queue have to
 * be read before it.
 */
#include "publish/MqttOutgoing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using TMessage = TMqttOutgoing::TMessage;

// The last flag makes the queue count a message as a reading; the one before it marks a retained
// message.
TMessage Reading(int i) {
    return {"varnel/state", QByteArray::number(i), false, true};
}

TMessage Retained(const char* topic, const char* payload) {
    return {topic, payload, true, false};
}

// The queue as "topic=payload" from its front, emptied on the way.
std::vector<std::string> Drain(TMqttOutgoing& queue) {
    std::vector<std::string> texts;
    while (!queue.IsEmpty()) {
        texts.push_back((queue.Front().topic + '=' + queue.Front().payload).toStdString());
        queue.PopFront();
    }
    return texts;
}

TEST(MqttOutgoingTest, BeyondTheLimitTheOldestReadingGoesAndNothingRetained) {
    TMqttOutgoing queue(3);
    EXPECT_TRUE(queue.Push(Retained("varnel/availability", "online")));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(queue.Push(Reading(i)));
    }
    // False tells that a reading was dropped, not that this one was refused: 4 pushes out 1, and 5
    // pushes out 2.
    EXPECT_FALSE(queue.Push(Reading(4)));
    EXPECT_FALSE(queue.Push(Reading(5)));
    EXPECT_EQ(queue.Dropped(), 2);
    EXPECT_EQ(queue.Readings(), 3);
    // Three readings and the retained message, which takes none of the limit's three places.
    EXPECT_EQ(queue.Size(), 4);
    EXPECT_EQ(Drain(queue),
              (std::vector<std::string>{"varnel/availability=online", "varnel/state=3",
                                        "varnel/state=4", "varnel/state=5"}));
    EXPECT_EQ(queue.Readings(), 0);
}

// However often the broker came and went, a retained topic holds one message, the newest, where
// it was put last; readings of the same topic are never replaced.
TEST(MqttOutgoingTest, ARetainedTopicKeepsOnlyItsNewestMessage) {
    TMqttOutgoing queue(10);
    queue.Push(Retained("varnel/availability", "online"));
    queue.Push(Reading(1));
    queue.Push(Retained("homeassistant/voltage", "a"));
    // Not retained, though on a retained topic: the "offline" that follows removes "online" and
    // leaves this one.
    queue.Push({"varnel/availability", "reading-like", false, true});
    queue.Push(Retained("varnel/availability", "offline"));
    // The older "a" goes from the middle of the queue, and "b" stands at the front instead of in
    // its place.
    queue.PushFront(Retained("homeassistant/voltage", "b"));
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"homeassistant/voltage=b", "varnel/state=1",
                                                      "varnel/availability=reading-like",
                                                      "varnel/availability=offline"}));
}

TEST(MqttOutgoingTest, ClearEmptiesTheQueueAndKeepsTheCountOfDropped) {
    TMqttOutgoing queue(1);
    queue.Push(Reading(1));
    queue.Push(Reading(2));
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Readings(), 0);
    EXPECT_EQ(queue.Dropped(), 1);
    EXPECT_TRUE(queue.Push(Reading(3)));
}

} // namespace
