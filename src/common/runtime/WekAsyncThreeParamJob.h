// WekAsyncThreeParamJob.h
//
// A job that calls a function with three untyped arguments.

#ifndef WEK_WEKASYNCTHREEPARAMJOB_H
#define WEK_WEKASYNCTHREEPARAMJOB_H

#include <string>

#include "WekAsyncBase.h"

namespace wek {

class WekAsyncThreeParamJob final : public WekAsyncBase {
public:
    using Function = bool (*)(void*, void*, void*);

    // Creates the job and starts its thread at once (startThread(-1), without waiting).
    // autoDelete: see WekAsyncBase; the factory sets it.
    WekAsyncThreeParamJob(const std::string& name, Function function, void* argument1, void* argument2,
                          void* argument3, int delayMs, bool autoDelete = false);

    // Joins the job's thread when it still runs.
    ~WekAsyncThreeParamJob() override;

    void work() override;

private:
    void* m_argument1;
    void* m_argument2;
    void* m_argument3;
    Function m_function;
};

}  // namespace wek

#endif  // WEK_WEKASYNCTHREEPARAMJOB_H
