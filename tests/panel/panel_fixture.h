#pragma once
// A panel view on a session of a copy of the example project, shown offscreen with a fixed clock.
#include <QApplication>
#include <QTest>

#include <memory>

#include "sim/simulated_plc.h"
#include "support/fixtures.h"
#include "view/panel_view.h"

namespace tavoline::test {

class PanelTest : public SessionTest {
protected:
    // The panel's identity; the default is the example's 1280 pixels in English.
    virtual scenario::PanelOptions options() const { return {}; }
    void SetUp() override {
        start(options());
        view = std::make_unique<panel::PanelView>([this] { return &session->tvl().model(); });
        view->setRuntime(&session->runtime());
        view->clock = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 30)); };
        view->show();
        settle();
    }
    void TearDown() override { view.reset(); }

    TVL& tvl() { return session->tvl(); }
    platform::WidgetModel& model() { return session->tvl().model(); }
    // Repaints what is pending and lets Qt deliver the paint events.
    void settle() {
        view->refresh();
        QApplication::processEvents();
    }
    void countersOff() {
        if (auto* sim = dynamic_cast<platform::SimulatedPlc*>(&session->plc())) sim->setCounting(false);
    }
    QColor colourAt(const platform::Widget& w, double fx, double fy) {
        const QRect r = view->pixelRect(w).translated(view->origin());
        const QImage img = view->grab().toImage();
        return img.pixelColor(r.left() + static_cast<int>(r.width() * fx), r.top() + static_cast<int>(r.height() * fy));
    }

    std::unique_ptr<panel::PanelView> view;
};

}  // namespace tavoline::test
