/*
 * Feeds a mixer's output either to the sound card or to a buffer in memory. With SDL, the library
 * calls pull() from its own thread whenever it needs a block; with the null device, the caller
 * asks for frames through render(). Both tell the mixer that a device drives it for as long as
 * they are attached, and release it when they go.
 */
#include "engine/audio/device.hpp"

#include <SDL.h>

#include <cmath>

#include "engine/audio/mixer.hpp"

namespace zp::eng {

namespace {

void SDLCALL pull(void* user, Uint8* stream, int len) {
  auto* mixer = static_cast<Mixer*>(user);
  // len is in bytes, while the mixer counts frames of one float per channel.
  const int frames = len / static_cast<int>(sizeof(float) * Mixer::CHANNELS);
  mixer->mix(reinterpret_cast<float*>(stream), frames);
}

}  // namespace

SdlAudioDevice::~SdlAudioDevice() { close(); }

bool SdlAudioDevice::open(Mixer& mixer, int buffer_frames) {
  // Reopening drops the earlier device and mixer first, so a failure below leaves nothing
  // attached.
  close();
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error_ = SDL_GetError();
      return false;
    }
    // Remembered so that close() shuts down the audio subsystem only if it was started here.
    own_subsystem_ = true;
  }
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = mixer.rate();
  want.format = AUDIO_F32SYS;
  want.channels = Mixer::CHANNELS;
  want.samples = static_cast<Uint16>(buffer_frames > 0 ? buffer_frames : 1024);
  want.callback = pull;
  want.userdata = &mixer;
  // No allowed changes: SDL converts to whatever the card wants, so the mixer
  // always sees its own rate and format.
  id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id_ == 0) {
    error_ = SDL_GetError();
    if (own_subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    own_subsystem_ = false;
    return false;
  }
  mixer_ = &mixer;
  mixer.set_device_driven(true);
  // SDL opens devices paused; pulling starts only now, after the mixer has been told.
  SDL_PauseAudioDevice(id_, 0);
  error_.clear();
  return true;
}

void SdlAudioDevice::close() {
  if (id_ != 0) {
    // Closing comes first because it ends the callbacks, so pull() no longer runs when the mixer
    // is released.
    SDL_CloseAudioDevice(id_);
    id_ = 0;
  }
  if (mixer_) mixer_->set_device_driven(false);
  mixer_ = nullptr;
  if (own_subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  own_subsystem_ = false;
}

std::string SdlAudioDevice::driver() const {
  const char* d = SDL_GetCurrentAudioDriver();
  // SDL returns null while no audio driver is initialised.
  return d ? d : "";
}

NullAudioDevice::NullAudioDevice(Mixer& mixer) : mixer_(mixer) { mixer_.set_device_driven(true); }

NullAudioDevice::~NullAudioDevice() { mixer_.set_device_driven(false); }

void NullAudioDevice::render(int frames) {
  if (frames <= 0) return;
  const std::size_t at = recorded_.size();
  recorded_.resize(at + static_cast<std::size_t>(frames) * Mixer::CHANNELS);
  // The address is taken after resize(), which may move the buffer.
  mixer_.mix(recorded_.data() + at, frames);
}

void NullAudioDevice::render_seconds(double seconds) { render(static_cast<int>(std::lround(seconds * mixer_.rate()))); }

}  // namespace zp::eng
