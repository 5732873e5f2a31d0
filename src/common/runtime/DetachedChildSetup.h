// DetachedChildSetup.h
//
// The parent's preparation of a program that runs detached from the caller: the argument vector,
// descriptors 0 to 2 on /dev/null, and a close-on-exec pipe on which a child that cannot become its
// program reports a ChildFailure record. The caller does the fork (or forks) itself, hands
// child() to execChild in the child, calls closeChildEnds() in the parent right after the fork,
// and then readFailure(). Every descriptor still open is closed when the object ends. No
// operation throws or logs; one thread uses an object, which must outlive the fork.

#ifndef WEK_DETACHEDCHILDSETUP_H
#define WEK_DETACHEDCHILDSETUP_H

#include <string>
#include <vector>

#include "ChildArgVector.h"
#include "ChildExec.h"

namespace wek {

class DetachedChildSetup {
public:
    DetachedChildSetup(const std::string& path, const std::vector<std::string>& args);
    ~DetachedChildSetup();
    DetachedChildSetup(const DetachedChildSetup&) = delete;
    DetachedChildSetup& operator=(const DetachedChildSetup&) = delete;

    // Opens the null device and the report pipe. False, with errno of the failed call and nothing
    // left open, when either fails.
    bool open();

    // What execChild needs (program, arguments, the null device on 0 to 2, the report pipe's
    // write end); complete after a successful open(). Also read by a child between fork and exec.
    const ChildSetup& child() const { return m_setup; }

    // Parent, right after the fork: closes the null device and the pipe's write end, so that the
    // read end sees its end once every child has exec'd or ended. errno is kept for the caller.
    void closeChildEnds();

    // Parent: true when a child reported a failure into `failure`. Blocks until every holder of
    // the write end exec'd or ended; closes the read end.
    bool readFailure(ChildFailure& failure);

private:
    ChildArgVector m_argv;
    ChildSetup m_setup;
    int m_nullFd = -1;
    int m_report[2] = {-1, -1};
};

}  // namespace wek

#endif  // WEK_DETACHEDCHILDSETUP_H
