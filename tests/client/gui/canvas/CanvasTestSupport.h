// CanvasTestSupport.h
//
// Test helpers for the canvas widget: frames whose planes end at an unreadable page (a read
// beyond a plane stops the test, also inside the OpenGL driver), an allocator that counts what it
// hands out and takes back, test pictures with their expected RGB, and a shown canvas whose
// drawing is read back with grabFramebuffer.

#ifndef VELMORA_TEST_CANVASTESTSUPPORT_H
#define VELMORA_TEST_CANVASTESTSUPPORT_H

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ClientGLWidget.h"
#include "FrameLayout.h"
#include "VideoFrame.h"
#include "VideoFrameAllocator.h"

namespace wektest {

using Bytes = std::vector<std::uint8_t>;

// `size` bytes that end right before a page without access.
class GuardedPlane {
public:
    explicit GuardedPlane(std::size_t size);
    ~GuardedPlane();
    GuardedPlane(const GuardedPlane&) = delete;
    GuardedPlane& operator=(const GuardedPlane&) = delete;
    std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    std::uint8_t* m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

// A frame of the compact layout, or with `padding` bytes after every stored row (the line sizes
// then count whole stored rows, as FFmpeg's frames do). Planes hold exactly their stored rows.
class TestFrame : public wek::VideoFrame {
public:
    TestFrame(wek::VideoFrameAllocator* allocator, wek::WekColorFormat format, int width, int height,
              int padding);

    std::uint8_t* plane0() const override { return m_planes[0] ? m_planes[0]->data() : nullptr; }
    std::uint8_t* plane1() const override { return m_planes[1] ? m_planes[1]->data() : nullptr; }
    std::uint8_t* plane2() const override { return m_planes[2] ? m_planes[2]->data() : nullptr; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    int lineSize0() const override { return m_lineSizes[0]; }
    int lineSize1() const override { return m_lineSizes[1]; }
    int lineSize2() const override { return m_lineSizes[2]; }
    wek::WekColorFormat colorScheme() const override { return m_format; }
    int linesPerRow1() const override { return m_linesPerRow[1]; }
    int linesPerRow2() const override { return m_linesPerRow[2]; }

    // Distance between stored rows of the plane, and the rows' useful bytes and count.
    int stride(int plane) const { return m_strides[plane]; }
    const wek::FrameLayout::Plane& layout(int plane) const { return m_layout[plane]; }
    int padding() const { return m_padding; }

private:
    wek::WekColorFormat m_format;
    int m_width;
    int m_height;
    int m_padding;
    wek::FrameLayout::Plane m_layout[3];
    int m_strides[3] = {0, 0, 0};
    int m_lineSizes[3] = {0, 0, 0};
    int m_linesPerRow[3] = {1, 1, 1};
    std::unique_ptr<GuardedPlane> m_planes[3];
};

// Hands out TestFrames, reusing returned ones of the same format, size and padding; counts what
// it makes and takes back, and every return of a frame that is not out.
class CountingAllocator : public wek::VideoFrameAllocator {
public:
    ~CountingAllocator();
    wek::VideoFrame* allocFrame(wek::WekColorFormat format) override { return allocFrame(format, 0, 0); }
    wek::VideoFrame* allocFrame(wek::WekColorFormat format, int width, int height) override {
        return make(format, width, height, 0);
    }
    void freeFrame(wek::VideoFrame*& frame) override;

    TestFrame* make(wek::WekColorFormat format, int width, int height, int padding);

    int created() const { return m_created.load(); }
    int returned() const { return m_returned.load(); }
    int badReturns() const { return m_badReturns.load(); }
    int outstanding() const;
    bool isOut(const wek::VideoFrame* frame) const;

private:
    mutable std::mutex m_mutex;
    std::set<const wek::VideoFrame*> m_out;
    std::vector<TestFrame*> m_free;
    std::vector<std::unique_ptr<TestFrame>> m_all;
    std::atomic<int> m_created{0};
    std::atomic<int> m_returned{0};
    std::atomic<int> m_badReturns{0};
};

// A picture as full-resolution Y, U, V samples and as the RGB it shows when drawn from RGB
// formats.
struct Picture {
    std::string name;
    int width = 0;
    int height = 0;
    Bytes y, u, v;  // width x height each
    Bytes rgb;      // width x height x 3
};

Picture colourBars(int width, int height);
Picture flatLuma(int width, int height, std::uint8_t luma);
Picture stripes(int width, int height);
// The first picture of the committed 1920x1080 High-profile clip, decoded by the project's
// decoder; chroma repeated to full resolution, RGB by the integer 4:2:0 conversion.
Picture firstClipPicture();

// Fills a frame of its format from the picture: 4:2:0 chroma takes the sample at (2x, 2y).
void fill(TestFrame& frame, const Picture& picture);

// What drawing the frame's format from the picture should show (RGB24 rows):
// YUV420p through YUV420ToRGB24intr, NV12 through recodeNV12ToRGB24 (even sizes; odd sizes by
// YUV420ToRGB24intr), YUV444p by the shader's formula in double precision, RGB formats exact.
Bytes expectedRgb(wek::WekColorFormat format, const Picture& picture);

// The largest difference of any channel between the image (top row first) and the RGB24 rows.
int largestDifference(const QImage& image, const Bytes& rgb, int width, int height);

// A shown, drawing canvas widget of that size, with the video's rectangle over all of it.
std::unique_ptr<ClientGLWidget> shownCanvas(int width, int height, bool isMain = false);

}  // namespace wektest

#endif  // VELMORA_TEST_CANVASTESTSUPPORT_H
