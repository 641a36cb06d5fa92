#include "dashboard.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include "gui_errors.h"
#include "status_palette.h"

namespace plumbline {
namespace {

// Fixed-point text rounded from the exact binary value, an exact tie going to the even digit.
// to_chars, unlike printf, keeps the decimal point whatever locale the GUI toolkit set.
std::string fixed(double value, int decimals) {
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr);
}

constexpr int REFRESH_MS = 500;
// Sliders run on whole ticks; this many make one unit of a setting.
constexpr int TICKS_PER_UNIT = 100;
// An arrow key or a wheel notch moves one step of the setting; Page Up and Down, and a
// click on the trough, this many.
constexpr int PAGE_STEPS = 5;

// Lays one widget into a grid cell with space around it; it either fills the cell's width
// or keeps its own width at the left.
enum class Width { fills, left };
void place(QGridLayout* grid, int row, int column, QWidget* widget, Width width, QMargins margins,
           Qt::Alignment vertical = Qt::AlignVCenter) {
  auto* cell = new QHBoxLayout();
  cell->setContentsMargins(margins);
  cell->setSpacing(0);
  if (width == Width::fills) {
    cell->addWidget(widget, 0, vertical);
  } else {
    cell->addWidget(widget, 0, Qt::AlignLeft | vertical);
    cell->addStretch(1);
  }
  grid->addLayout(cell, row, column);
}

const QMargins ORDINARY(12, 6, 12, 6);

const char* const NOTE = "Settings apply immediately and are saved automatically.";
const QColor NOTE_COLOR("#888888");
// A failed save is told in the bad-posture red.
const QColor FAILED_NOTE_COLOR = to_qcolor(BAD_RED);

// The system's own words for why a save failed, without the path the message also names.
std::string failure_reason(const std::exception& e) {
  std::string reason = e.what();
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) reason = system->code().message();
  while (!reason.empty() && (std::isspace(static_cast<unsigned char>(reason.back())) || reason.back() == '.'))
    reason.pop_back();
  return reason;
}

// The note under the sliders: its own text, or, while saves fail, that they do and why.
QString note_text(const std::string& save_failure) {
  if (save_failure.empty()) return NOTE;
  return QString("Settings apply but could not be saved:\n") + QString::fromLocal8Bit(save_failure);
}

// The window manager's close request only hides the window: an accepted close would also
// end its native window, and the dashboard keeps one window for the whole run.
class HidingWindow : public QWidget {
 public:
  HidingWindow(QWidget* owner, std::function<void()> on_close)
      : QWidget(owner, Qt::Window), _on_close(std::move(on_close)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    hide();
    if (_on_close) run_handler(_on_close);
  }

 private:
  std::function<void()> _on_close;
};

// A slider whose arrow keys and wheel notches move one step of its setting. Qt's wheel moves
// as many single steps as the desktop's scroll lines (three by default), which would skip
// settings; a notch here is one step, and Ctrl or Shift still turn it into a page.
class StepSlider : public QSlider {
 public:
  StepSlider(int single_step, int page_step, QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setSingleStep(single_step);
    setPageStep(page_step);
  }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) return QSlider::wheelEvent(event);
    const QPoint angle = event->angleDelta();
    int delta = std::abs(angle.y()) >= std::abs(angle.x()) ? angle.y() : -angle.x();
    if (event->inverted()) delta = -delta;
    // Fine-grained wheels send parts of a notch: they add up to whole steps.
    _wheel_eighths += delta;
    const int notches = _wheel_eighths / QWheelEvent::DefaultDeltasPerStep;
    _wheel_eighths -= notches * QWheelEvent::DefaultDeltasPerStep;
    for (int i = 0; i < std::abs(notches); ++i)
      triggerAction(notches > 0 ? SliderSingleStepAdd : SliderSingleStepSub);
    event->accept();
  }

 private:
  int _wheel_eighths = 0;
};

void set_text_color(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

}  // namespace

std::string _format_duration(double seconds) {
  const double truncated = std::trunc(seconds);
  const std::int64_t whole = truncated > 0 ? static_cast<std::int64_t>(truncated) : 0;
  const std::int64_t minutes = whole / 60, secs = whole % 60;
  char text[64];
  if (minutes != 0)
    std::snprintf(text, sizeof text, "%lldm %02llds", static_cast<long long>(minutes), static_cast<long long>(secs));
  else
    std::snprintf(text, sizeof text, "%llds", static_cast<long long>(secs));
  return text;
}

std::string _format_value(double value, std::string_view unit) {
  return fixed(value, unit == "°" ? 0 : 1) + std::string(unit);
}

Number _snap_to_step(double position, double step) {
  // nearbyint rounds in the default mode: to nearest, ties to even.
  const double steps = std::nearbyint(position / step);
  if (std::floor(step) == step) return Number::whole(static_cast<std::int64_t>(steps * step));
  return Number(steps * step);
}

void Dashboard::TextVar::set(const QString& text) {
  if (label) label->setText(text);
}

Dashboard::Dashboard(QWidget* root, Settings& settings, PostureMonitor& monitor, std::function<void()> on_recalibrate,
                     std::function<void()> on_close)
    : _root(root),
      _settings(settings),
      _monitor(monitor),
      _on_recalibrate(std::move(on_recalibrate)),
      _on_close(std::move(on_close)) {
  if (!_root) throw std::invalid_argument("the dashboard needs the GUI root");
}

void Dashboard::show() {
  if (_win) {
    _win->showNormal();
    _win->raise();
    _win->activateWindow();
    return;
  }
  _build();
}

void Dashboard::_build() {
  _win = new HidingWindow(_root, _on_close);
  _win->setWindowTitle("Plumbline");
  auto* grid = new QGridLayout(_win);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setSizeConstraint(QLayout::SetFixedSize);  // the natural size, not resizable

  // Row 0: the status dot and sentence.
  auto* status = new QWidget(_win);
  auto* status_row = new QHBoxLayout(status);
  status_row->setContentsMargins(0, 0, 0, 0);
  status_row->setSpacing(0);
  _dot_canvas = new QGraphicsView(status);
  auto* scene = new QGraphicsScene(0, 0, 14, 14, _dot_canvas);
  _dot_canvas->setScene(scene);
  _dot_canvas->setFixedSize(14, 14);
  _dot_canvas->setFrameShape(QFrame::NoFrame);
  _dot_canvas->setFocusPolicy(Qt::NoFocus);
  _dot_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _dot_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _dot_canvas->setRenderHint(QPainter::Antialiasing);
  _dot_canvas->setBackgroundBrush(_win->palette().window());
  _dot = scene->addEllipse(QRectF(2, 2, 10, 10), Qt::NoPen, to_qcolor(status_color(PostureState::CALIBRATING)));
  status_row->addWidget(_dot_canvas, 0, Qt::AlignVCenter);
  status_row->addSpacing(8);
  auto* status_label = new QLabel(status);
  status_label->setFont(QFont("Segoe UI", 11, QFont::Bold));
  _status_var.label = status_label;
  status_row->addWidget(status_label, 0, Qt::AlignLeft | Qt::AlignVCenter);
  status_row->addStretch(1);
  place(grid, 0, 0, status, Width::fills, ORDINARY);

  // Row 1: the session totals.
  auto* session_label = new QLabel(_win);
  set_text_color(session_label, QColor("#666666"));
  _session_var.label = session_label;
  place(grid, 1, 0, session_label, Width::left, ORDINARY);

  // Row 2: recalibration.
  auto* button = new QPushButton("Recalibrate Now", _win);
  QObject::connect(button, &QPushButton::clicked, _win, [this] { run_handler(_on_recalibrate); });
  place(grid, 2, 0, button, Width::fills, ORDINARY);

  // Row 3: a separator line.
  auto* line = new QFrame(_win);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  place(grid, 3, 0, line, Width::fills, QMargins(12, 4, 12, 8));

  // Row 4: the sliders.
  auto* block = new QWidget(_win);
  auto* block_grid = new QGridLayout(block);
  block_grid->setContentsMargins(0, 0, 0, 0);
  block_grid->setSpacing(0);
  _add_slider(block, block_grid, 0, "Sensitivity", "deviation_threshold_degrees", 5, 30, 1, "°");
  _add_slider(block, block_grid, 1, "Alert after (bad posture)", "bad_posture_hold_seconds", 1, 15, 0.5, "s");
  _add_slider(block, block_grid, 2, "Clear after (good posture)", "good_posture_hold_seconds", 1, 10, 0.5, "s");
  _add_slider(block, block_grid, 3, "Calibration length", "calibration_seconds", 2, 10, 1, "s");
  place(grid, 4, 0, block, Width::fills, ORDINARY);

  // Row 5: the note.
  _note = new QLabel(note_text(_save_failure), _win);
  _note->setFont(QFont("Segoe UI", 8));
  set_text_color(_note, _save_failure.empty() ? NOTE_COLOR : FAILED_NOTE_COLOR);
  place(grid, 5, 0, _note, Width::left, QMargins(12, 0, 12, 10));

  // Texts and dot are right before the first paint, and the refresh cycle starts here.
  _tick_status();
  _win->show();
}

void Dashboard::_add_slider(QWidget* parent, QGridLayout* grid, int row, const char* label, const char* attr,
                            double lo, double hi, double step, const char* unit) {
  Number* field = _settings.field(attr);
  if (!field) throw std::logic_error(std::string("no setting named ") + attr);
  auto& slider_row = *_rows.emplace_back(std::make_unique<SliderRow>(SliderRow{attr, lo, step, unit, {}}));

  auto* name = new QLabel(QString::fromUtf8(label), parent);
  // At least 22 characters wide, and never narrower than its text: a font's letters may be
  // wider on average than its digits, and a cut label loses its last letter.
  name->setMinimumWidth(22 * name->fontMetrics().horizontalAdvance(QLatin1Char('0')));
  name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  place(grid, row, 0, name, Width::left, QMargins(0, 3, 0, 3));

  const int step_ticks = static_cast<int>(std::lround(step * TICKS_PER_UNIT));
  auto* slider = new StepSlider(step_ticks, PAGE_STEPS * step_ticks, parent);
  slider->setFixedWidth(160);
  const int last_tick = static_cast<int>(std::lround((hi - lo) * TICKS_PER_UNIT));
  slider->setRange(0, last_tick);
  slider->setValue(std::clamp(static_cast<int>(std::lround((field->value() - lo) * TICKS_PER_UNIT)), 0, last_tick));
  auto* slider_cell = new QHBoxLayout();
  slider_cell->setContentsMargins(8, 0, 8, 0);
  slider_cell->addWidget(slider, 0, Qt::AlignCenter);
  grid->addLayout(slider_cell, row, 1);

  auto* value_label = new QLabel(QString::fromStdString(_format_value(field->value(), unit)), parent);
  value_label->setMinimumWidth(6 * value_label->fontMetrics().horizontalAdvance(QLatin1Char('0')));
  slider_row.value_var = value_label;
  place(grid, row, 2, value_label, Width::left, QMargins(0, 0, 0, 0));

  QObject::connect(slider, &QSlider::valueChanged, _win, [this, &slider_row](int tick) {
    run_handler([&] { _on_change(slider_row, slider_row.lo + static_cast<double>(tick) / TICKS_PER_UNIT); });
  });
}

void Dashboard::_on_change(SliderRow& row, double value) {
  const Number stored = _snap_to_step(value, row.step);
  *_settings.field(row.attr) = stored;
  if (row.value_var) row.value_var->setText(QString::fromStdString(_format_value(stored.value(), row.unit)));
  _save();
}

// A failed save leaves the value in effect and says so in the note, with the system's reason,
// until a save works again: the Windows program has no console to tell it on.
void Dashboard::_save() {
  std::string failure;
  try {
    _settings.save();
  } catch (const std::exception& e) {
    failure = failure_reason(e);
    if (failure.empty()) failure = "unknown error";
    if (failure != _save_failure) std::cerr << e.what() << std::endl;
  }
  if (failure == _save_failure) return;
  _save_failure = failure;
  if (!_note) return;
  _note->setText(note_text(_save_failure));
  set_text_color(_note, _save_failure.empty() ? NOTE_COLOR : FAILED_NOTE_COLOR);
}

void Dashboard::_tick_status() {
  if (!_win) return;
  const PostureState state = _monitor.state();
  if (_dot) _dot->setBrush(to_qcolor(status_color(state)));
  std::string status;
  if (state == PostureState::CALIBRATING) {
    const double remaining = std::max(0.0, _settings.calibration_seconds.value() - _monitor.time_in_state());
    status = "Calibrating... sit up straight (" + fixed(remaining, 0) + "s)";
  } else if (state == PostureState::GOOD) {
    status = "Good posture — " + _format_duration(_monitor.time_in_state());
  } else {
    status = "Bad posture — " + _format_duration(_monitor.time_in_state());
  }
  _status_var.set(QString::fromStdString(status));
  _session_var.set(QString::fromStdString("This session: " + _format_duration(_monitor.total_good_seconds()) +
                                          " good, " + _format_duration(_monitor.total_bad_seconds()) + " bad"));
  QTimer::singleShot(REFRESH_MS, _win, [this] { run_handler([this] { _tick_status(); }); });
}

}  // namespace plumbline
