#pragma once
// A transient text notice over a window's content: at most three lines, at
// most 300 points of text wide (less in narrow hosts), centred on its host,
// hidden after a delay with a 0.25 s fade; a host shows one toast at a time
// and a new text re-uses the unfinished one.

#include <functional>
#include <memory>

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <nlohmann/json.hpp>

// A plain layer-backed view with a settable colour; a colour that is set
// (not null) paints its background. It starts clear.
class OVToastBackground : public QWidget {
public:
    explicit OVToastBackground(QWidget* parent = nullptr);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor backgroundColor_{Qt::transparent};
    QColor painted_{Qt::transparent};  // a null colour keeps the last one painted
};

class OVToast : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultDelay = 2.0;
    static constexpr int kFadeMs = 250;
    static constexpr int kMaxLines = 3;

    static OVToast* showText(const nlohmann::json& text);
    static OVToast* showText(const nlohmann::json& text, double delay);
    static OVToast* showInView(QWidget* view, const nlohmann::json& text, double delay);
    static void hideAnimatedClass();
    static OVToast* toastForView(QWidget* view);
    // The largest text width for a host of this width.
    static int maxTextWidth(int hostWidth);
    // The host's window used when none is given: the active window; none
    // while the application is behind another.
    static QWidget* keyContentView();
    // The size of the text's bounding rectangle within `size` (an unbounded
    // side as a large value): in `font`, the system's at 13 points when null,
    // broken by words (mode 0), by characters (1) or not at all (others).
    static QSizeF textSizeForFont(const QString& text, const QFont* font, const QSizeF& size, int mode);

    void hideAnimatedAfterDelay(double seconds);
    void hideAnimated();
    void done();
    // Colours for the window the view is in (light on dark windows).
    void configureUIForView(QWidget* view);
    QColor backgroundColor() const { return background_; }
    // Made on first use; the toast never places it.
    OVToastBackground* backgroundView();

    bool hasFinished() const { return hasFinished_; }
    // The time the toast stays before it fades, in milliseconds (0 when it
    // has no pending hide).
    int hideDelayMs() const { return hideDelayTimer_ && hideDelayTimer_->isActive() ? hideDelayTimer_->interval() : 0; }
    // The whole text given; the field shows at most three lines of it.
    QString text() const { return text_; }
    QLabel* textField() const { return textField_; }
    std::function<void()> completionBlock;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OVToast(QWidget* parent);
    void layoutInView(QWidget* view);
    void centreInHost();
    int showLines(const QString& text, int width);
    void applyTextColour(const QColor& c);

    QLabel* textField_;
    QString text_;
    QPointer<QTimer> hideDelayTimer_;
    bool hasFinished_ = false;
    QColor background_{0, 0, 0, 230};
    std::unique_ptr<OVToastBackground> backgroundView_;
};
