// Raw bytes as a .glb file.
#include "engine/skel/gltf.hpp"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  (void)zp::eng::load_glb_memory(bytes);
  return 0;
}
