// The start-up benchmark's yardstick: the least an SDL2 program does to show a frame.
// It opens an 800x600 window, fills its surface, presents it once and waits there, as
// the game goes on, until the benchmark has read its processor time and ends it.
#include <SDL.h>

int main(int, char **) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window *window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600, 0);
    SDL_Surface *surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface)
        return 2;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (SDL_UpdateWindowSurface(window) != 0)
        return 3;
    SDL_Event event;
    while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
