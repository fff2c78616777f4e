#include "screenshots/ScreenshotCapture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <optional>

#include "common/Diagnostics.h"
#include "screenshots/MockData.h"
#include "theme/ThemeModifier.h"
#include "viewmodel/AppState.h"
#include "views/popover/MenuBarPopover.h"

namespace pellix::ScreenshotCapture {

namespace {

constexpr int widthPoints = 420;
constexpr int heightPoints = 500;
// Off every screen, so nothing flashes up where a display exists.
constexpr int offscreenOrigin = -9999;

struct Shot {
    QString stem;
    AppState::Tab tab;
    bool expandFirstLocalOnly;
};

const Shot shots[] = {
    {QStringLiteral("macos-sessions"), AppState::Tab::sessions, false},
    {QStringLiteral("macos-session-preview"), AppState::Tab::sessions, true},
    {QStringLiteral("macos-plans"), AppState::Tab::plans, false},
    {QStringLiteral("macos-projects"), AppState::Tab::projects, false},
};

std::optional<QString> firstSessionWithoutServiceRecord() {
    for (const SessionItem& item : MockData::sessions()) {
        if (!item.remote) {
            return item.id;
        }
    }
    return std::nullopt;
}

// The pixel count of one side, or none when the scale cannot give a usable one.
std::optional<int> pixels(int points, double scale) {
    const double exact = double(points) * scale;
    if (!std::isfinite(exact)) {
        return std::nullopt;
    }
    const double whole = std::trunc(exact);
    if (whole < 1 || whole > double(maxPixelsPerSide)) {
        return std::nullopt;
    }
    return int(whole);
}

// Lets the popover lay out, load its fonts and finish the work its views queue on the main thread. Each turn
// ends early once nothing is pending, so an idle view costs no waiting.
void settle() {
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace

bool captureWindow(QWidget& view, const QString& path, double scale) {
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(widthPoints, heightPoints);
    view.move(offscreenOrigin, offscreenOrigin);
    view.show();
    settle();
    const auto fail = [&](const QString& line) {
        view.close();
        printLine(line);
        return false;
    };

    const std::optional<int> width = pixels(widthPoints, scale);
    const std::optional<int> height = pixels(heightPoints, scale);
    if (!width || !height) {
        return fail(QStringLiteral("  FAIL: could not create bitmap for ") + path);
    }
    QImage image(*width, *height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return fail(QStringLiteral("  FAIL: could not create bitmap for ") + path);
    }
    // One point covers `scale` pixels, so the view paints its 420 x 500 points over the whole image.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        view.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) {
        return fail(QStringLiteral("  FAIL: could not encode PNG for ") + path);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(png) != png.size() || !file.flush()) {
        return fail(QStringLiteral("  FAIL: ") + path + QStringLiteral(": ") + file.errorString());
    }
    file.close();
    view.close();
    printLine(QStringLiteral("  OK: ") + path);
    return true;
}

int run(const ScreenshotConfig& config) {
    // A folder that cannot be made shows up as a failed write of every image.
    QDir().mkpath(config.outputDir);
    int failures = 0;
    for (const ScreenshotConfig::ThemeChoice theme : config.themes) {
        const bool dark = theme == ScreenshotConfig::ThemeChoice::dark;
        const Catppuccin::Palette& palette = ThemeModifier::palette(dark ? ColorScheme::dark : ColorScheme::light);
        // The view models of a theme go together once its images are done.
        std::vector<std::unique_ptr<AppState>> states;
        for (const Shot& shot : shots) {
            states.push_back(AppState::forScreenshots(MockData::content()));
            AppState& state = *states.back();
            state.setSelectedTab(shot.tab);
            if (shot.expandFirstLocalOnly) {
                state.setExpandedItemID(firstSessionWithoutServiceRecord());
            }
            const QString path = config.outputDir + QStringLiteral("/") + shot.stem +
                                 (dark ? QString() : QStringLiteral("-light")) + QStringLiteral(".png");
            MenuBarPopover popover(state, palette);
            if (!captureWindow(popover, path, config.scale)) {
                ++failures;
            }
        }
    }
    return failures;
}

} // namespace pellix::ScreenshotCapture
