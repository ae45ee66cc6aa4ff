/*
 * Paints the icon by sampling a unit square, where the badge is a circle of radius 0.46 around the
 * centre and the triangle lies inside it. Each output pixel is split into an 8 x 8 grid of sample
 * points. Points outside the circle add nothing. Points inside it take white within the triangle,
 * or the gradient colour elsewhere. The colour is averaged over covered points only, while alpha
 * is the covered fraction of all 64, so edge pixels keep full colour and fade only through alpha.
 */
#include "icon_painter.h"

#include <algorithm>
#include <cmath>

namespace pellux::tools {
namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb kOrange{249, 115, 22};  // orange-500, the interface accent
constexpr Rgb kRed{220, 38, 38};      // red-600
constexpr Rgb kWhite{255, 255, 255};

constexpr double kRadius = 0.46;
// The triangle sits a little right of centre so that it looks centred.
constexpr double kTri[3][2] = {{0.39, 0.29}, {0.39, 0.71}, {0.73, 0.50}};

bool in_circle(double x, double y) {
  const double dx = x - 0.5, dy = y - 0.5;
  return dx * dx + dy * dy <= kRadius * kRadius;
}

double edge(const double* a, const double* b, double x, double y) {
  return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
}

// Each edge value gives the side of that edge the point lies on. Accepting all three signs equal,
// either way round, makes the test independent of the corners' winding order. Points on an edge
// count as inside.
bool in_triangle(double x, double y) {
  const double e0 = edge(kTri[0], kTri[1], x, y);
  const double e1 = edge(kTri[1], kTri[2], x, y);
  const double e2 = edge(kTri[2], kTri[0], x, y);
  return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

// Diagonal gradient from the top-left edge of the badge to its bottom-right.
Rgb badge_colour(double x, double y) {
  // Projects the point onto the down-right diagonal through the centre. The circle's top-left rim
  // gives -0.46 (t = 0, pure orange), the centre gives 0 (t = 0.5), and the bottom-right rim gives
  // 0.46 (t = 1, red).
  const double along = ((x - 0.5) + (y - 0.5)) / std::sqrt(2.0);  // -radius .. radius
  const double t = std::clamp((along + kRadius) / (2 * kRadius), 0.0, 1.0);
  return {kOrange.r + (kRed.r - kOrange.r) * t, kOrange.g + (kRed.g - kOrange.g) * t,
          kOrange.b + (kRed.b - kOrange.b) * t};
}

}  // namespace

std::vector<std::uint8_t> paint_icon(int size) {
  // Supersampling gives smooth edges even at 16 pixels.
  constexpr int kSamples = 8;
  std::vector<std::uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0;
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) / size;
          const double y = (py + (sy + 0.5) / kSamples) / size;
          if (!in_circle(x, y)) continue;
          const Rgb c = in_triangle(x, y) ? kWhite : badge_colour(x, y);
          r += c.r, g += c.g, b += c.b;
          ++covered;
        }
      }
      auto* out = &rgba[(static_cast<size_t>(py) * size + px) * 4];
      // Pixels with no covered sample keep the vector's zero bytes, so they stay fully transparent
      // black.
      if (covered == 0) continue;
      out[0] = static_cast<std::uint8_t>(std::lround(r / covered));
      out[1] = static_cast<std::uint8_t>(std::lround(g / covered));
      out[2] = static_cast<std::uint8_t>(std::lround(b / covered));
      // For example, 32 of 64 samples covered gives 255 * 0.5 = 127.5, rounded to 128.
      out[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
    }
  }
  return rgba;
}

}  // namespace pellux::tools
