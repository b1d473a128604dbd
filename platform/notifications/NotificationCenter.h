// The notification centre: observers registered by notification name and
// object, each with a token to remove it by. Handlers run on the thread that
// posts.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

struct Notification {
    std::string name;
    const void* object;
    double number = 0.0;  // what the poster tells with it: a rate change's new rate
};

class NotificationObserver;
// The registration of one observer; empty for none.
using ObserverToken = std::shared_ptr<NotificationObserver>;

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Observes notifications of `name` posted for `object` (null: for any
    // object). Handlers run in registration order on the posting thread.
    ObserverToken addObserverForName(const std::string& name, const void* object, Handler handler);

    // Once this returns the handler is not running on any other thread and
    // will not be called again. A handler may remove itself.
    void removeObserver(const ObserverToken& observer);

    // Calls the matching handlers on this thread before returning. No lock
    // of the centre is held while a handler runs, so handlers may post,
    // observe and remove.
    void postNotificationName(const std::string& name, const void* object);
    void postNotificationName(const Notification& notification);

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    struct Registry;
    std::unique_ptr<Registry> registry_;
};

}  // namespace platform
