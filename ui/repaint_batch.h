// Repaint batches: the seven-segment displays changed while one is open are painted together
// as it closes, in one repaint of their window, instead of one repaint (and one flush to the
// screen) each.
#pragma once

class TLEDFontNum;

namespace ui {

// While a batch is open (window thread only; batches nest, the outermost one counts), a
// display whose Text or DrawDarkColor changes does not paint at once: the batch takes it.
// When the outermost batch closes, every display it took is painted, within that call, in one
// repaint of each window they lie in, which also paints whatever else of that window waits
// for a repaint (the lamps of the same reply). A display that nothing shows (in a hidden
// container) is settled as outside a batch: its size follows its text.
class RepaintBatch {
 public:
  RepaintBatch();
  ~RepaintBatch();
  RepaintBatch(const RepaintBatch&) = delete;
  RepaintBatch& operator=(const RepaintBatch&) = delete;

  // True, and the display is taken, while a batch is open; false otherwise.
  static bool take(TLEDFontNum* display);

  // Windows repainted by batches since the process started: tests count them.
  static int windowRepaints();
};

}  // namespace ui
