// NativeClientServerSessionFinishedEvent.h
//
// Code 9, "ServerSessionFinished": posted to the native client by a server proxy whose loop has
// ended (its name; the native client deletes that proxy), or by the native client's stop with
// reason "NativeClientExit" and an empty name (the native client ends itself).

#ifndef WEK_NATIVECLIENTSERVERSESSIONFINISHEDEVENT_H
#define WEK_NATIVECLIENTSERVERSESSIONFINISHEDEVENT_H

#include <string>

#include "NativeClientBaseEvent.h"

namespace wek {

class NativeClientServerSessionFinishedEvent : public NativeClientBaseEvent {
public:
    // Keeps copies of both texts. Throws only std::bad_alloc.
    NativeClientServerSessionFinishedEvent(const std::string& reason, const std::string& proxyName);

    const std::string& getReason() const { return m_reason; }
    // The finished proxy's name; empty for the exit request.
    const std::string& getProxyName() const { return m_proxyName; }

protected:
    ~NativeClientServerSessionFinishedEvent() override;

private:
    std::string m_reason;
    std::string m_proxyName;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSERVERSESSIONFINISHEDEVENT_H
