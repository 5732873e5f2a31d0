// WekAsyncParamJob.h
//
// A job that calls a function with one untyped argument.

#ifndef WEK_WEKASYNCPARAMJOB_H
#define WEK_WEKASYNCPARAMJOB_H

#include <string>

#include "WekAsyncBase.h"

namespace wek {

class WekAsyncParamJob final : public WekAsyncBase {
public:
    using Function = bool (*)(void*);

    // Creates the job and starts its thread at once (startThread(-1), without waiting).
    // autoDelete: see WekAsyncBase; the factory sets it.
    WekAsyncParamJob(const std::string& name, Function function, void* argument, int delayMs,
                     bool autoDelete = false);

    // Joins the job's thread when it still runs.
    ~WekAsyncParamJob() override;

    void work() override;

private:
    void* m_argument;
    Function m_function;
};

}  // namespace wek

#endif  // WEK_WEKASYNCPARAMJOB_H
