// What a video tile's repaint costs the GUI thread when the member's name
// bar lies over the video: every picture the video view paints repaints the
// translucent bar above it, its microphone icon and the name. The view here
// paints one fixed picture (the copy a real picture costs as well), so the
// figure is the paint machinery's, offscreen, per picture.
//   arg 0: the name, 0 in Chinese (a fallback font's glyphs), 1 in Latin
//   arg 1: the tile's width (the bar's)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "app_name_bar_bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

// Stands for the video view: opaque, one converted picture drawn 1:1.
class PictureView : public QWidget {
public:
    explicit PictureView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    QImage picture;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(rect(), picture);
    }
};

void BM_TileRepaintUnderNameBar(benchmark::State& state) {
    application();
    const bool chinese = state.range(0) == 0;
    const int width = int(state.range(1)), height = width * 9 / 16;
    QWidget window;
    window.resize(width, height);
    auto* tile = new OVMeetingGalleryMediaView(&window);
    tile->setGeometry(0, 0, width, height);
    auto member = std::make_shared<OVMemberInfo>();
    member->uid = "7";
    member->name = chinese ? "测试机器人" : "Bob Miller";
    member->isAudioNotificationAvailable = false;  // the bar shows
    tile->updateMemberInfo(member);
    auto* view = new PictureView(tile->mediaView());
    view->setGeometry(tile->mediaView()->rect());
    view->picture = QImage(width, height, QImage::Format_RGB32);
    view->picture.fill(QColor(40, 120, 200));
    window.show();
    QApplication::processEvents();
    if (tile->viewUserContent()->isHidden()) {
        state.SkipWithError("the name bar is hidden");
        return;
    }
    for (auto _ : state) view->repaint();
    state.SetLabel(std::string(chinese ? "Chinese" : "Latin") + " name, " + std::to_string(width) + "x" +
                   std::to_string(height) + " tile");
}

}  // namespace

BENCHMARK(BM_TileRepaintUnderNameBar)->ArgsProduct({{0, 1}, {160, 960}})->Unit(benchmark::kMicrosecond);
