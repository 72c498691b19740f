#include "link/FrameQueue.h"

TFrameQueue::~TFrameQueue() {
    Clear();
}

void TFrameQueue::Add(std::unique_ptr<TFrame> item) {
    auto node = std::make_unique<TElement>();
    node->value = std::move(item);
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

void TFrameQueue::Clear() {
    // Unlinked one node at a time: a long chain of owning pointers must not recurse on release.
    while (head != nullptr) {
        head = std::move(head->next);
    }
    tail = nullptr;
}
