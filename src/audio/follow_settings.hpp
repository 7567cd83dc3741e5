#pragma once
#include <string>

#include "audio/audio.hpp"

namespace zp {

// Makes `audio` read its volumes from the settings store and follow its
// `changed` event: the wiring at start, after both services exist. Written
// against the store's interface (sfx_volume(), music_volume(), changed.add)
// so that this layer need not link the store. Returns the listener's id.
template <class Store>
int follow_settings(Audio& audio, Store& settings) {
  audio.set_volume_source([&settings] { return Audio::Volumes{settings.sfx_volume(), settings.music_volume()}; });
  audio.apply_volumes();
  return settings.changed.add([&audio](const std::string& key) { audio.on_setting_changed(key); });
}

}  // namespace zp
