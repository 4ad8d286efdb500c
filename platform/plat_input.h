// The input part of the platform layer: a buffered keyboard reporting hardware scan codes (set 1,
// extended keys with bit 0x80, by US key position whatever the layout), a relative mouse with three
// buttons and a polled joystick with two axes and 32 buttons. Backed by SDL2.
//
// Sharing SDL's event queue with the window layer: this layer takes only the keyboard, mouse and
// joystick events off the queue (types PLAT_INPUT_FIRSTEVENT .. PLAT_INPUT_LASTEVENT) and watches the
// window focus events without taking them; everything else is left for the window layer.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t PLAT_INPUT_FIRSTEVENT = 0x300;   // SDL_KEYDOWN
constexpr uint32_t PLAT_INPUT_LASTEVENT = 0x6FF;    // the end of the joystick and controller ranges

// Results of the device operations; 0 is success.
enum PlatInputResult : uint32_t {
    PIN_OK = 0,
    PIN_FALSE = 1,                    // nothing to do: already acquired
    PIN_UNSUPPORTED = 0x80004001,
    PIN_GENERIC = 0x80004005,
    PIN_OTHERHASPRIORITY = 0x80070005, // the window has no focus
    PIN_NOTACQUIRED = 0x8007000C,
    PIN_NOTINITIALIZED = 0x80070015,
    PIN_INPUTLOST = 0x8007001E,
    PIN_INVALIDPARAM = 0x80070057,
};

// The keyboard keeps no more than this many events between reads of the caller's choosing.
constexpr int32_t PLAT_KEYBUFFER = 64;

struct PlatKeyEvent {
    uint32_t scanCode;
    uint8_t data;   // 0x80 pressed, 0 released
};

struct PlatMouseState {
    int32_t x, y;         // motion since the last read
    uint8_t buttons[3];    // left, right, middle: 0x80 down
};

struct PlatJoyState {
    uint32_t x, y;         // 0 .. 65535, centre 32768
    uint32_t buttons;      // bit n: button n down
};

bool PLAT_InputInit();   // false when SDL's event queue cannot be set up
void PLAT_InputShutdown();

// Keyboard. Auto-repeated presses of the system are not reported.
uint32_t PLAT_KeyboardCreate();
void PLAT_KeyboardRelease();
uint32_t PLAT_KeyboardAcquire();
uint32_t PLAT_KeyboardUnacquire();
uint32_t PLAT_KeyboardRead(PlatKeyEvent* events, int32_t* count);   // count: room in, events out
uint32_t PLAT_KeyboardFlush();
bool PLAT_KeyboardPolled();

// Mouse. Acquiring it takes the pointer (relative mode) where a window exists.
uint32_t PLAT_MouseCreate();
void PLAT_MouseRelease();
uint32_t PLAT_MouseAcquire();
uint32_t PLAT_MouseUnacquire();
uint32_t PLAT_MouseRead(PlatMouseState* state);

// Joystick: one device open at a time, addressed by its index at the time of opening.
int32_t PLAT_JoystickCount();
bool PLAT_JoystickOpen(int32_t id);
bool PLAT_JoystickRead(PlatJoyState* state);
void PLAT_JoystickClose();

// Scan code of an SDL scan code, 0 for keys without one.
uint32_t PLAT_ScanCodeForSDL(int32_t sdlScancode);
