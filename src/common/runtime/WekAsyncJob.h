// WekAsyncJob.h
//
// A job that calls a function without arguments.

#ifndef WEK_WEKASYNCJOB_H
#define WEK_WEKASYNCJOB_H

#include <string>

#include "WekAsyncBase.h"

namespace wek {

class WekAsyncJob final : public WekAsyncBase {
public:
    using Function = bool (*)();

    // Creates the job and starts its thread at once (startThread(-1), without waiting).
    // autoDelete: see WekAsyncBase; the factory sets it.
    WekAsyncJob(const std::string& name, Function function, int delayMs, bool autoDelete = false);

    // Joins the job's thread when it still runs.
    ~WekAsyncJob() override;

    void work() override;

private:
    Function m_function;
};

}  // namespace wek

#endif  // WEK_WEKASYNCJOB_H
