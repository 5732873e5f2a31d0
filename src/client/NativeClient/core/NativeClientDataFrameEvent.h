// NativeClientDataFrameEvent.h
//
// Code 3, "CtrlFrame" (outgoing): the JSON text of one control message, posted by the server
// proxy's send operation to the control sender thread, which writes it as one text frame.

#ifndef WEK_NATIVECLIENTDATAFRAMEEVENT_H
#define WEK_NATIVECLIENTDATAFRAMEEVENT_H

#include <string>

#include "NativeClientBaseEvent.h"

namespace wek {

class NativeClientDataFrameEvent : public NativeClientBaseEvent {
public:
    // Keeps copies of the texts. Throws only std::bad_alloc.
    NativeClientDataFrameEvent(const std::string& messageText, const std::string& description, bool logFlag);

    // The JSON text to send.
    const std::string& getMessageText() const { return m_messageText; }
    // A description for log lines.
    const std::string& getDescription() const { return m_description; }
    // Whether a successful send is logged.
    bool getLogFlag() const { return m_logFlag; }

protected:
    ~NativeClientDataFrameEvent() override;

private:
    std::string m_messageText;
    std::string m_description;
    bool m_logFlag;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTDATAFRAMEEVENT_H
