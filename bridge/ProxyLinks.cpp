/*
 * Keeps a map from proxy address to link counts behind an abstract class, found through the
 * interpreter's dictionary. Both free functions look the record up on each call and reach the map
 * only through virtual calls. Proxies are keys by address alone: no reference is taken, and an
 * entry stays until a link with no predecessors is stored for it.
 */
#include "bridge/ProxyLinks.h"

#include <cassert>
#include <new>
#include <unordered_map>

#include "bridge/InterpreterRecord.h"
#include "bridge/LockHolder.h"

namespace binding {

// Shared by modules that each carry their own copy of this file: every call
// goes through the virtual table of the module that made the record.
class LinkRecord {
public:
    virtual ~LinkRecord() = default;
    virtual ProxyLink Find(const void* proxy) = 0;
    virtual bool Store(const void* proxy, ProxyLink link) = 0;
};

namespace {

const char kRecordName[] = "qvx.bridge.proxy_links";

class Links final : public LinkRecord {
public:
    ProxyLink Find(const void* proxy) override {
        auto found = links_.find(proxy);
        return found == links_.end() ? ProxyLink{0, 0} : found->second;
    }

    bool Store(const void* proxy, ProxyLink link) override {
        // Absence and zero predecessors mean the same, so the entry goes whatever its depth says.
        if (link.predecessors == 0) {
            links_.erase(proxy);
            return true;
        }
        try {
            links_[proxy] = link;
            return true;
        } catch (const std::bad_alloc&) {
            // The failure is returned as a value, and the caller turns it into a Python error.
            return false;
        }
    }

private:
    std::unordered_map<const void*, ProxyLink> links_;
};

LinkRecord* findRecord(bool make) { return FindInterpreterRecord<LinkRecord, Links>(kRecordName, make); }

}  // namespace

ProxyLink FindProxyLink(const void* proxy) {
    assert(LockHolderOnThisThread() != nullptr);
    LinkRecord* record = findRecord(false);
    return record == nullptr ? ProxyLink{0, 0} : record->Find(proxy);
}

bool StoreProxyLink(const void* proxy, ProxyLink link) {
    assert(LockHolderOnThisThread() != nullptr);
    assert(link.predecessors >= 0 && link.depth >= 0);
    // Forgetting a proxy never creates the record: with none there, nothing is stored and the
    // request has already succeeded.
    LinkRecord* record = findRecord(link.predecessors > 0);
    if (record == nullptr) {
        if (link.predecessors == 0) return true;
        // The lookup can fail with or without a Python error set; one already pending is kept.
        if (!PyErr_Occurred()) PyErr_NoMemory();
        return false;
    }
    if (!record->Store(proxy, link)) {
        PyErr_NoMemory();
        return false;
    }
    return true;
}

}  // namespace binding
