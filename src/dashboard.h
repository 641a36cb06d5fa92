#pragma once
// The dashboard window: live state, session totals, recalibration and the four sliders.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QGraphicsView>
#include <QPointer>
#include <QWidget>
#include <QString>

#include "monitor.h"
#include "settings.h"

class QGraphicsEllipseItem;
class QGridLayout;
class QLabel;

namespace plumbline {

// "59s", "1m 05s", "125m 00s": whole seconds, never negative, no hour unit.
std::string _format_duration(double seconds);
// "15°" for degrees, "4.5s" with one decimal for anything else; nearest to the exact value,
// ties to the even digit.
std::string _format_value(double value, std::string_view unit);
// The multiple of step nearest to position, ties to the even multiple; a whole number for
// step 1.
Number _snap_to_step(double position, double step);

class Dashboard {
 public:
  // on_close, when given, runs after the window manager's close request has hidden the window.
  Dashboard(QWidget* root, Settings& settings, PostureMonitor& monitor, std::function<void()> on_recalibrate,
            std::function<void()> on_close = {});
  Dashboard(const Dashboard&) = delete;
  Dashboard& operator=(const Dashboard&) = delete;

  void show();

  // The window once built, for tests that look at it.
  QWidget* _window() const { return _win; }

 private:
  struct SliderRow {
    std::string attr;
    double lo;
    double step;
    std::string unit;
    QPointer<QLabel> value_var;
  };
  // An observable text: the label that shows it.
  struct TextVar {
    QPointer<QLabel> label;
    void set(const QString& text);
  };

  void _build();
  void _add_slider(QWidget* parent, QGridLayout* grid, int row, const char* label, const char* attr, double lo,
                   double hi, double step, const char* unit);
  void _on_change(SliderRow& row, double value);
  void _save();
  void _tick_status();

  QWidget* _root;
  Settings& _settings;
  PostureMonitor& _monitor;
  std::function<void()> _on_recalibrate;
  std::function<void()> _on_close;
  QPointer<QWidget> _win;
  TextVar _status_var;
  TextVar _session_var;
  QPointer<QGraphicsView> _dot_canvas;
  QGraphicsEllipseItem* _dot = nullptr;  // owned by the canvas's scene
  std::vector<std::unique_ptr<SliderRow>> _rows;
  QPointer<QLabel> _note;
  std::string _save_failure;  // the reason the last save failed; empty after one that worked
};

}  // namespace plumbline
