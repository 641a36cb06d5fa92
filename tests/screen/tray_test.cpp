// The tray icon on a real X server (Xvfb with openbox).
#include <gtest/gtest.h>

#include <string>

#include <QAction>
#include <QImage>
#include <QMenu>

#include "overlay.h"
#include "test_support.h"
#include "tray.h"
#include "x_screen.h"

namespace plumbline {
namespace {

using testing::XScreen;

// Drives a tray icon through its menu actions and activation signal, with callbacks that only bump
// counters, so each test reads back what was invoked. Icon colour and visibility are read from the
// tray's service object.
class TrayOnScreen : public XScreen {
 protected:
  // Declared before the tray, so it is built first and destroyed last.
  Overlay overlay;
  int opens = 0, recalibrations = 0, quits = 0;
  TrayIcon tray{[this] { ++recalibrations; }, [this] { ++opens; }, [this] { ++quits; }};
  // Goes through the service, so call it only before stop(), which leaves _service() null.
  QList<QAction*> entries() { return tray._service()->contextMenu()->actions(); }
};

TEST_F(TrayOnScreen, MenuEntriesInOrderWithOpenAsDefault) {
  ASSERT_EQ(tray._service()->toolTip(), "Plumbline");
  const auto actions = entries();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "Open Plumbline");
  EXPECT_EQ(actions[1]->text(), "Recalibrate");
  EXPECT_EQ(actions[2]->text(), "Quit");
  EXPECT_EQ(tray._service()->contextMenu()->defaultAction(), actions[0]);
  tray.run_detached();
  actions[0]->trigger();
  // A plain click on the icon counts as a second open, after the menu entry's: hence 2 below.
  emit tray._service()->activated(QSystemTrayIcon::Trigger);
  actions[1]->trigger();
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(recalibrations, 1);
  EXPECT_EQ(quits, 0);
}

TEST_F(TrayOnScreen, IconFollowsTheLastState) {
  // BAD comes twice running, so a repeated state must keep its colour.
  for (PostureState state : {PostureState::GOOD, PostureState::BAD, PostureState::BAD, PostureState::CALIBRATING}) {
    tray.set_state(state);
    const Rgb rgb = TrayIcon::_color_of(state);
    const QImage shown = tray._service()->icon().pixmap(64, 64).toImage();
    EXPECT_EQ(shown.pixelColor(32, 32), QColor(rgb.r, rgb.g, rgb.b)) << int(state);
    // The corner stays transparent: the colour must not fill the whole square.
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
  }
}

TEST_F(TrayOnScreen, QuitCallsOnQuitThenHidesAndStopIsSafeAfterwards) {
  tray.run_detached();
  overlay.tick(PostureState::CALIBRATING);
  entries()[2]->trigger();
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(tray._service()->isVisible());
  // After quitting, the service is hidden but still exists; after stop() it is gone, and
  // set_state() must cope with both.
  tray.set_state(PostureState::BAD);
  overlay.destroy();
  tray.stop();
  tray.stop();
  tray.set_state(PostureState::GOOD);
  EXPECT_EQ(tray._service(), nullptr);
}

}  // namespace
}  // namespace plumbline
