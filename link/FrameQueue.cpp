#include "link/FrameQueue.h"

#include <algorithm>

TFrameQueue::~TFrameQueue() {
    Clear();
}

void TFrameQueue::Add(std::unique_ptr<TFrame> item) {
    Add(std::move(item), nullptr);
}

void TFrameQueue::Add(std::unique_ptr<TFrame> item, std::shared_ptr<TCallBackObject> answerTo) {
    auto node = std::make_unique<TElement>();
    node->value = std::move(item);
    node->answerTo = std::move(answerTo);
    TElement* added = node.get();
    if (head == nullptr) {
        head = std::move(node);
    } else {
        tail->next = std::move(node);
    }
    tail = added;
}

std::unique_ptr<TFrame> TFrameQueue::Get() {
    if (head == nullptr) {
        return nullptr;
    }
    std::unique_ptr<TElement> taken = std::move(head);
    head = std::move(taken->next);
    if (head == nullptr) {
        tail = nullptr;
    }
    return std::move(taken->value);
}

std::shared_ptr<TCallBackObject> TFrameQueue::HeadAnswerTo() const {
    return head == nullptr ? nullptr : head->answerTo;
}

void TFrameQueue::Clear() {
    // Unlinked one node at a time: a long chain of owning pointers must not recurse on release.
    while (head != nullptr) {
        head = std::move(head->next);
    }
    tail = nullptr;
}

bool TFrameQueue::Contains(const TFrame& frame) const {
    const auto same = [&frame](const TFrame& other) {
        return other.size == frame.size && frame.size >= 0 && frame.size <= TFrame::Capacity &&
               std::equal(frame.data.begin(), frame.data.begin() + frame.size, other.data.begin());
    };
    for (const TElement* element = head.get(); element != nullptr; element = element->next.get()) {
        if (element->value && same(*element->value)) {
            return true;
        }
    }
    return false;
}
