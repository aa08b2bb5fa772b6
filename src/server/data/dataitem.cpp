/*
 * Builds and relinks the singly linked statement lists; a null position stands for the head link,
 * so the front needs no separate code.
 */
#include "data/dataitem.h"

#include <cstring>

DataItem::DataItem(std::string_view nameText, std::string_view valueText, ConditionKind k)
    : value(valueText), kind(k) {
    SetName(nameText);
}

DataItem::~DataItem() {
    // Unlink the chain node by node so that a long list does not recurse.
    std::unique_ptr<DataItem> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
}

void DataItem::SetName(std::string_view text) {
    // The cut counts bytes, so it can fall inside a multi-byte character.
    std::size_t n = text.size() < kNameSize - 1 ? text.size() : kNameSize - 1;
    if (n > 0) std::memcpy(name, text.data(), n);
    name[n] = '\0';
}

std::size_t DataItemList::Count() const {
    std::size_t n = 0;
    for (const DataItem* p = First(); p; p = p->Next()) ++n;
    return n;
}

DataItem* DataItemList::Append(std::string_view name, std::string_view value, ConditionKind kind) {
    auto node = std::make_unique<DataItem>(name, value, kind);
    DataItem* last = nullptr;
    for (DataItem* p = First(); p; p = p->Next()) last = p;
    return InsertAfter(last, std::move(node));
}

DataItem* DataItemList::InsertAfter(DataItem* pos, std::unique_ptr<DataItem> node) {
    std::unique_ptr<DataItem>& link = pos ? pos->next : head_;
    // The new node must take over the old tail before the link is overwritten, or the tail would
    // be freed.
    node->next = std::move(link);
    link = std::move(node);
    return link.get();
}

std::unique_ptr<DataItem> DataItemList::UnlinkAfter(DataItem* pos) {
    std::unique_ptr<DataItem>& link = pos ? pos->next : head_;
    if (!link) return nullptr;
    std::unique_ptr<DataItem> node = std::move(link);
    link = std::move(node->next);
    return node;
}
