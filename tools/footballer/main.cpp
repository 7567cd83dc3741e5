// Builds the footballer assets: footballer.glb, footballer_anims.glb and the textures.
// Usage: zp_footballer_gen <output folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include "body.hpp"
#include "clips.hpp"
#include "glb_writer.hpp"
#include "textures.hpp"

// Returns 2 for a wrong argument count, 1 when a step fails and 0 on success.
int main(int argc, char** argv) {
  using namespace zp::footballer;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code ec;
  // With the error_code overload a failure is reported below instead of thrown; a folder that
  // already exists is no error.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "footballer: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  const std::vector<SkinnedMesh> meshes = {
      build_body(), build_body(far_body_options()), build_hair(true),        build_hair(false),    build_eyebrows(),
      build_eyes(), build_hair(true, true),         build_hair(false, true), build_eyebrows(true), build_eyes(true)};
  std::string err;
  // The || chain runs model, animations, textures in that order and stops at the first failure,
  // whose message is in err. Files written before that point stay in the folder.
  if (!write_model(dir + "/footballer.glb", meshes, err) ||
      !write_anims(dir + "/footballer_anims.glb", build_clips(), err) || !write_textures(dir, err)) {
    std::fprintf(stderr, "footballer: %s\n", err.c_str());
    return 1;
  }
  for (const SkinnedMesh& m : meshes)
    std::printf("footballer: %-10s %6zu vertices %6zu triangles\n", m.name.c_str(), m.positions.size(),
                m.indices.size() / 3);
  return 0;
}
