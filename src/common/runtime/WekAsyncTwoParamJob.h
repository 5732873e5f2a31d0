// WekAsyncTwoParamJob.h
//
// A job that calls a function with two untyped arguments.

#ifndef WEK_WEKASYNCTWOPARAMJOB_H
#define WEK_WEKASYNCTWOPARAMJOB_H

#include <string>

#include "WekAsyncBase.h"

namespace wek {

class WekAsyncTwoParamJob final : public WekAsyncBase {
public:
    using Function = bool (*)(void*, void*);

    // Creates the job and starts its thread at once (startThread(-1), without waiting).
    // autoDelete: see WekAsyncBase; the factory sets it.
    WekAsyncTwoParamJob(const std::string& name, Function function, void* argument1, void* argument2,
                        int delayMs, bool autoDelete = false);

    // Joins the job's thread when it still runs.
    ~WekAsyncTwoParamJob() override;

    void work() override;

private:
    void* m_argument1;
    void* m_argument2;
    Function m_function;
};

}  // namespace wek

#endif  // WEK_WEKASYNCTWOPARAMJOB_H
