// Reads a BMP picture and counts its pixels near a colour, optionally inside a
// rectangle of pixel rows and columns (row 0 at the top):
//   bmp_probe FILE R G B TOLERANCE [X0 Y0 X1 Y1]
// prints the count, and "size W H" when asked with the single argument FILE.
#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6 && argc != 10) {
    std::fprintf(stderr, "usage: bmp_probe FILE [R G B TOLERANCE [X0 Y0 X1 Y1]]\n");
    return 2;
  }
  SDL_Surface* loaded = SDL_LoadBMP(argv[1]);
  if (loaded == nullptr) {
    std::fprintf(stderr, "bmp_probe: cannot read %s: %s\n", argv[1], SDL_GetError());
    return 1;
  }
  SDL_PixelFormat format{};
  format.BitsPerPixel = 32;
  format.BytesPerPixel = 4;
  format.Rmask = 0xff0000;
  format.Gmask = 0xff00;
  format.Bmask = 0xff;
  format.Rshift = 16;
  format.Gshift = 8;
  format.Bshift = 0;
  SDL_Surface* s = SDL_ConvertSurface(loaded, &format, SDL_SWSURFACE);
  SDL_FreeSurface(loaded);
  if (s == nullptr) return 1;
  if (argc == 2) {
    std::printf("size %d %d\n", s->w, s->h);
    return 0;
  }
  const int r = std::atoi(argv[2]), g = std::atoi(argv[3]), b = std::atoi(argv[4]);
  const int tol = std::atoi(argv[5]);
  int x0 = 0, y0 = 0, x1 = s->w, y1 = s->h;
  if (argc == 10) {
    x0 = std::atoi(argv[6]);
    y0 = std::atoi(argv[7]);
    x1 = std::atoi(argv[8]);
    y1 = std::atoi(argv[9]);
  }
  long count = 0;
  SDL_LockSurface(s);
  for (int y = y0; y < y1 && y < s->h; ++y) {
    const auto* row = static_cast<const Uint32*>(s->pixels) + y * (s->pitch / 4);
    for (int x = x0; x < x1 && x < s->w; ++x) {
      const Uint32 p = row[x];
      const int pr = (p >> 16) & 0xff, pg = (p >> 8) & 0xff, pb = p & 0xff;
      if (std::abs(pr - r) <= tol && std::abs(pg - g) <= tol && std::abs(pb - b) <= tol) ++count;
    }
  }
  SDL_UnlockSurface(s);
  std::printf("%ld\n", count);
  SDL_FreeSurface(s);
  return 0;
}
