#pragma once

#include "link/CallBackObject.h"
#include "link/Frame.h"

#include <memory>

// First-in, first-out queue of request frames waiting to be sent. It owns what waits in it.
class TFrameQueue {
public:
    TFrameQueue() = default;
    TFrameQueue(const TFrameQueue&) = delete;
    TFrameQueue& operator=(const TFrameQueue&) = delete;
    ~TFrameQueue();

    void Add(std::unique_ptr<TFrame> item);
    // A frame whose answer or failure goes to `answerTo` rather than to the link's own receivers.
    void Add(std::unique_ptr<TFrame> item, std::shared_ptr<TCallBackObject> answerTo);
    // Where the answer to the frame at the head goes: empty for the link's own receivers.
    std::shared_ptr<TCallBackObject> HeadAnswerTo() const;
    // The frame that has waited longest, or an empty pointer when none waits.
    std::unique_ptr<TFrame> Get();
    bool IsEmpty() const { return head == nullptr; }
    // Whether a frame with the same bytes waits.
    bool Contains(const TFrame& frame) const;
    void Clear();

private:
    struct TElement {
        std::unique_ptr<TElement> next;
        std::unique_ptr<TFrame> value;
        std::shared_ptr<TCallBackObject> answerTo;
    };

    std::unique_ptr<TElement> head;
    TElement* tail = nullptr;
};
