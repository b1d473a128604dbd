/*
 * Delivers each notification on the posting thread to the observers that match its name and
 * object. A post first copies the matching tokens under the registry's mutex, then calls the
 * handlers one by one with the mutex released, noting in the observer which thread is inside.
 * Removal marks the observer, takes it off the list and waits on that note until other threads
 * have left the handler.
 */
#include "platform/notifications/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Name, object and handler are const and so can be read without the lock during a call. The shared
// token keeps them alive even when the observer is removed while its handler runs.
class NotificationObserver {
public:
    NotificationObserver(std::string name, const void* object, NotificationCenter::Handler handler)
        : name(std::move(name)), object(object), handler(std::move(handler)) {}

    const std::string name;
    const void* const object;
    const NotificationCenter::Handler handler;
    // Guarded by the registry's mutex.
    bool removed = false;
    // One entry for each call in progress. A handler whose own post reaches it again puts the same
    // thread here twice.
    std::vector<std::thread::id> runningOn;
};

struct NotificationCenter::Registry {
    std::mutex mutex;
    std::condition_variable handlerReturned;
    std::vector<ObserverToken> observers;
};

NotificationCenter::NotificationCenter() : registry_(new Registry) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: handlers may still be posted to while the process exits.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserverForName(const std::string& name, const void* object,
                                                     Handler handler) {
    auto observer = std::make_shared<NotificationObserver>(name, object, std::move(handler));
    std::lock_guard<std::mutex> lock(registry_->mutex);
    registry_->observers.push_back(observer);
    return observer;
}

void NotificationCenter::removeObserver(const ObserverToken& observer) {
    if (!observer) return;
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(registry_->mutex);
    // Set as well as erasing from the list, because a post under way may already hold this
    // observer in its copy.
    observer->removed = true;
    auto& list = registry_->observers;
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
    // Kept from a busy time, the list's room would pin the heap below it.
    if (list.empty()) std::vector<ObserverToken>().swap(list);
    // A handler that removes itself (or is removed by code it runs) cannot
    // wait for its own return.
    registry_->handlerReturned.wait(lock, [&] {
        // Entries of the calling thread are passed over; an empty list also satisfies the test and
        // ends the wait at once.
        return std::all_of(observer->runningOn.begin(), observer->runningOn.end(),
                           [&](std::thread::id id) { return id == self; });
    });
}

void NotificationCenter::postNotificationName(const std::string& name, const void* object) {
    postNotificationName(Notification{name, object});
}

void NotificationCenter::postNotificationName(const Notification& notification) {
    const std::string& name = notification.name;
    const void* const object = notification.object;
    const auto self = std::this_thread::get_id();
    // The copy fixes who is called: an observer added by one of these handlers first hears the
    // next post.
    std::vector<ObserverToken> matching;
    {
        std::lock_guard<std::mutex> lock(registry_->mutex);
        for (const auto& observer : registry_->observers) {
            if (observer->name == name && (observer->object == nullptr || observer->object == object))
                matching.push_back(observer);
        }
    }
    for (const auto& observer : matching) {
        {
            std::lock_guard<std::mutex> lock(registry_->mutex);
            // Checked again just before each call, since an earlier handler or another thread may
            // have removed this observer after the copy. The check and the entry in runningOn
            // share one lock, so a removal either prevents the call or sees it and waits.
            if (observer->removed) continue;
            observer->runningOn.push_back(self);
        }
        observer->handler(notification);
        {
            std::lock_guard<std::mutex> lock(registry_->mutex);
            auto& running = observer->runningOn;
            // Erases a single entry, so an outer call of the same handler on this thread stays
            // counted.
            running.erase(std::find(running.begin(), running.end(), self));
        }
        registry_->handlerReturned.notify_all();
    }
}

}  // namespace platform
