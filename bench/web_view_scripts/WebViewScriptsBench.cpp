// WebViewScriptsBench.cpp
//
// Geometry scripts per second that the web views run: one or three canvas windows, each with a
// plain web view showing the GUI tests' page (a canvas element), on a page where nothing changes
// and on one with a small animation. Every render-widget paint of the application makes every
// view ask its page for the canvas rectangle and the body size (two scripts); the page counts the
// canvas look-ups (two per rectangle script, so look-ups equal scripts). Each iteration lets the
// windows load and settle, then counts for kMeasureMs.
//
// Counters: scripts_per_s (all views together), scripts_per_s_per_view, canvas_paints_per_s
// (repaints of the canvas windows; no frames are drawn, so these are the repaints the answers
// cause) and scripts_settling (scripts during load and settling).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QSurfaceFormat>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ClientCanvasViewFactory.h"
#include "ClientGLWidget.h"
#include "ClientSessionState.h"
#include "ClientWebPage.h"
#include "ClientWebView.h"
#include "ProbeTestServer.h"
#include "ViewGeometryTestPage.h"

namespace {

// Time for new windows to load, lay out and paint before counting starts.
constexpr int kSettleMs = 3000;
constexpr int kMeasureMs = 5000;
constexpr int kLoadWaitMs = 60000;

class BenchViewFactory : public ClientCanvasViewFactory {
public:
    ClientCanvasView* createView(ClientGLWidget* canvas, int instanceNumber, bool) override {
        last = new ClientWebView(nullptr, canvas, instanceNumber);
        return last;
    }
    ClientWebView* last = nullptr;
};

void processFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool processUntil(const std::function<bool()>& condition, int ms) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

double pageNumber(ClientWebView* view, const QString& script) {
    auto answer = std::make_shared<std::pair<bool, double>>(false, 0.0);
    view->currentPage()->runJavaScript(script, [answer](const QVariant& v) {
        *answer = {true, v.toDouble()};
    });
    processUntil([&] { return answer->first; }, kLoadWaitMs);
    return answer->second;
}

struct Windows {
    std::vector<std::unique_ptr<ClientGLWidget>> canvases;
    std::vector<ClientWebView*> views;
    ~Windows() {
        for (ClientWebView* view : views) {
            view->setIsShuttingDown();
            delete view;
        }
        canvases.clear();
    }
};

// Counts the paints of the canvas windows.
struct PaintCounter : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void geometryScripts(benchmark::State& state, bool animated) {
    static wektest::ProbeTestServer server;
    static BenchViewFactory factory;
    wektest::ProbeReply reply;
    reply.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    wektest::TestPage page;
    page.animated = animated;
    reply.body = wektest::testPageHtml(page);
    server.route("/idle.html", reply);
    QString error;
    setCurrentServerURL(server.url("/"), error);
    ClientCanvasViewFactory::setCurrent(&factory);

    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto windows = std::make_unique<Windows>();
        PaintCounter paints;
        int loaded = 0;
        for (int i = 0; i < count; ++i) {
            windows->canvases.push_back(std::make_unique<ClientGLWidget>(false));
            ClientWebView* view = factory.last;
            windows->views.push_back(view);
            windows->canvases.back()->setGeometry(40 + 300 * i, 40 + 60 * i, 1000, 700);
            windows->canvases.back()->show();
            windows->canvases.back()->installEventFilter(&paints);
            view->loadPage(QUrl(QString::fromStdString(server.url("/idle.html"))));
            QObject::connect(view->currentPage(), &QWebEnginePage::loadFinished,
                             [&loaded](bool) { ++loaded; });
        }
        if (!processUntil([&] { return loaded == count; }, kLoadWaitMs)) {
            state.SkipWithError("pages did not load");
            break;
        }
        processFor(kSettleMs);
        std::vector<double> before;
        for (ClientWebView* view : windows->views) before.push_back(pageNumber(view, "record.canvasLookups"));
        state.ResumeTiming();

        const long paintsBefore = paints.paints;
        QElapsedTimer elapsed;
        elapsed.start();
        processFor(kMeasureMs);
        const double seconds = elapsed.elapsed() / 1000.0;
        const long canvasPaints = paints.paints - paintsBefore;

        state.PauseTiming();
        double lookups = 0;
        for (std::size_t i = 0; i < windows->views.size(); ++i)
            lookups += pageNumber(windows->views[i], "record.canvasLookups") - before[i];
        // Two look-ups per rectangle script, and one body-size script beside each.
        const double scripts = lookups;
        double settling = 0;
        for (double b : before) settling += b;
        state.counters["scripts_settling"] = settling;
        state.counters["scripts_per_s"] = scripts / seconds;
        state.counters["scripts_per_s_per_view"] = scripts / seconds / count;
        state.counters["canvas_paints_per_s"] = canvasPaints / seconds;
        windows.reset();
        processFor(500);
        state.ResumeTiming();
    }
    ClientCanvasViewFactory::setCurrent(nullptr);
}

}  // namespace

// A page where nothing changes, and one with a small animation.
void BM_IdlePage(benchmark::State& state) {
    geometryScripts(state, false);
}
void BM_AnimatedPage(benchmark::State& state) {
    geometryScripts(state, true);
}

BENCHMARK(BM_IdlePage)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnimatedPage)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The engine's files in a directory of their own; as root the engine needs its sandbox off.
    const std::string home =
        std::filesystem::temp_directory_path().string() + "/velmora-bench-" + std::to_string(::getpid());
    for (const char* sub : {"", "/data", "/cache", "/runtime"})
        std::filesystem::create_directories(home + sub);
    ::chmod((home + "/runtime").c_str(), 0700);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
