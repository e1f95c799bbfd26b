#pragma once
// The panel's painter: draws the retained widget model at the panel's resolution and turns mouse
// presses, touches and keys into the model's events. Only what the model marked dirty (or what
// moved or changed visibility) is repainted.
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/runtime.h"
#include "platform/siblings.h"
#include "platform/runtime.h"
#include "platform/widgets.h"

namespace tavoline::panel {

// The keys of the input dialog's numeric keypad.
enum class PadKey { D0, D1, D2, D3, D4, D5, D6, D7, D8, D9, Sign, Back, Ok, Done };
struct PadButton {
    QRect rect;  // panel pixels
    PadKey key;
    QString label;
};
// The keypad laid out over the dialog's rectangle (panel pixels).
std::vector<PadButton> keypadLayout(const QRect& dialog);
QRect keypadDisplay(const QRect& dialog);

// The settings dialog's buttons: levels 0..5 and OK (level -1).
struct LevelButton {
    QRect rect;
    int level;  // 0..5, or -1 for OK
};
std::vector<LevelButton> levelLayout(const QRect& dialog);

// Applies a keypad key to the dialog: digits, sign and backspace edit the buffer, OK enters it,
// Done finishes the dialog.
void applyPadKey(platform::InputDialogWidget& dialog, PadKey key);

// The screen font ("Lucida Sans Unicode" bold on the panel) mapped to installed fonts with Latin
// and Arabic coverage, at a point size on the panel's twips grid.
QFont panelFont(double points, double twipsPerPixel, bool rightToLeft);

class PanelView : public QWidget {
public:
    using ModelSource = std::function<platform::WidgetModel*()>;
    explicit PanelView(ModelSource source, QWidget* parent = nullptr);
    // The runtime whose texts, variables and pictures the painter uses; without one it paints the
    // model's own texts and no pictures.
    void setRuntime(const platform::Runtime* rt) { rt_ = rt; }

    // Size of the panel in pixels: the control's size in twips at the panel's twips per pixel.
    QSize panelSize() const;
    // Schedules the repaint of the widgets written since the last call (and of those that moved,
    // appeared or disappeared). Call after every event and tick.
    void refresh();
    // The whole panel painted into an image (for screenshots).
    QImage renderImage();

    // A press at a point of the panel, in panel pixels: the dialogs' own keys first, then the
    // model's hit test. Returns the widget the model delivered the touch to (null otherwise).
    platform::Widget* pressAt(QPoint panelPixel);

    // Geometry in panel pixels and in this widget's coordinates.
    QRect pixelRect(const platform::Widget& w) const;
    QPoint centreOf(const platform::Widget& w) const;  // widget coordinates
    QPoint origin() const { return origin_; }
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;

    std::function<QDateTime()> clock;  // the header's clock; the system time by default

    // The quality of the PLC's values on screen: none (no numbers at all), stale (greyed).
    void setDataQuality(platform::DataQuality q);
    platform::DataQuality dataQuality() const { return data_; }
    // While a request to the PLC is on the wire the window keeps painting; touches wait for it and
    // are delivered afterwards. The waiter for the PLC channel, and whether one is waiting now.
    platform::PlcChannel::Waiter waiter();
    bool busy() const { return busy_; }
    QString clockText() const;          // the header's date and time, in the language's form
    QString levelCaption(int level) const;  // the settings dialog's title
    // A text the product adds, from the project's lists in the current language (English without).
    QString productText(const char* reference, const char* english) const;
    QLocale locale() const;  // of the current language
    std::function<void()> afterInput;  // run after every press or key handled

    // Bookkeeping of the repaints, for tests and measurements.
    std::vector<QRect> lastUpdateRects;  // what the last refresh scheduled
    std::size_t paintEvents = 0;
    QRegion paintedRegion;  // everything painted since the last reset
    void resetPaintStatistics() {
        paintEvents = 0;
        paintedRegion = QRegion();
    }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct State {
        QRect rect;
        bool shown = false;
        bool operator==(const State& o) const { return rect == o.rect && shown == o.shown; }
    };
    void paintPanel(QPainter& p, const QRegion& clip);
    void paintWidget(QPainter& p, const platform::Widget& w, const QRect& r);
    void paintFooter(QPainter& p, const platform::FooterWidget& f, const QRect& r);
    void paintHeader(QPainter& p, const platform::HeaderWidget& h, const QRect& r);
    void paintInputDialog(QPainter& p, const platform::InputDialogWidget& d, const QRect& r);
    void paintSettingsDialog(QPainter& p, const platform::SettingsDialogWidget& d, const QRect& r);
    void drawText(QPainter& p, const QRect& r, const QString& text, int alignment, const QFont& f, QColor colour);
    void drawPicture(QPainter& p, const platform::Picture& pic, const QRect& r, bool enabled);
    const QImage& imageOf(const platform::Picture& pic);
    // A footer key's picture: a GIF as it is, a metafile rendered to fit the key's picture area. A
    // picture that cannot be decoded gives a null image and the key shows its text.
    const QImage& footerImage(const std::string& name, QSize area);
    QFont font(double points);
    QFont ownFont(double points);  // the sibling controls' own texts, scaled with the panel
    QString resolve(const std::string& text) const;
    QRect containerClip(const platform::Widget& w) const;
    int frameWidth() const;
    bool rightToLeft() const;
    QString designation(const platform::HeaderWidget& h) const;
    QString headerText() const;  // everything the header shows
    bool handleKey(int key, const QString& text);
    platform::InputDialogWidget* openInputDialog() const;
    platform::SettingsDialogWidget* openSettingsDialog() const;
    void snapshot();
    bool plcNumber(const platform::Widget& w) const;  // a value from the PLC
    QColor numberColour(const platform::Widget& w, QColor normal) const;

    ModelSource source_;
    const platform::Runtime* rt_ = nullptr;
    platform::WidgetModel* model_ = nullptr;  // the model seen at the last refresh
    QPoint origin_;
    std::unordered_map<const platform::Widget*, State> states_;
    QString clockShown_;
    bool inputWasActive_ = false;
    std::map<const void*, std::pair<std::shared_ptr<const std::vector<std::uint32_t>>, QImage>> images_;
    std::map<std::string, QImage> footerImages_;
    std::map<std::string, std::pair<QSize, QImage>> metafileImages_;  // rendered for that area
    std::map<int, QFont> fonts_;
    platform::DataQuality data_ = platform::DataQuality::Current;
    bool busy_ = false;
    std::vector<QPoint> heldPresses_;  // touches that came while busy, in panel pixels
};

}  // namespace tavoline::panel
