#pragma once
// What a surface looks like: the built-in lit or unlit shading, or a shader of
// the game data (shaders/<name>.frag, with <name>.vert or the standard vertex
// stage) with named parameters.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <glm/glm.hpp>

#include "common/color.hpp"
#include "engine/gfx/texture.hpp"

namespace zp::eng {

enum class Shading { Lit, Unlit, Custom };
enum class BlendMode { Opaque, Alpha, Additive };

using ShaderParam = std::variant<float, int, bool, glm::vec2, glm::vec3, glm::vec4, Color>;

struct Material {
  Shading shading = Shading::Lit;
  std::string shader;          // Custom: the shader's name under shaders/
  Color albedo{1, 1, 1, 1};    // sRGB; alpha used when blended
  Color emission{0, 0, 0, 1};  // sRGB
  float emission_energy = 1.0f;
  float roughness = 0.5f;
  TexturePtr texture;  // multiplies albedo
  BlendMode blend = BlendMode::Opaque;
  bool cull_back = true;  // false: drawn from both sides
  bool depth_write = true;
  bool depth_test = true;
  bool fog = true;
  int priority = 0;  // blended materials: higher draws later

  // Named parameters of a custom shader. Colours go in as sRGB vec3/vec4.
  std::map<std::string, ShaderParam, std::less<>> params;
  std::map<std::string, TexturePtr, std::less<>> textures;

  void set(std::string_view name, ShaderParam v) { params.insert_or_assign(std::string(name), v); }
  const ShaderParam* get(std::string_view name) const {
    auto it = params.find(name);
    return it == params.end() ? nullptr : &it->second;
  }
  float get_float(std::string_view name, float fallback = 0.0f) const {
    const ShaderParam* p = get(name);
    if (!p) return fallback;
    if (auto f = std::get_if<float>(p)) return *f;
    if (auto i = std::get_if<int>(p)) return float(*i);
    return fallback;
  }

  static std::shared_ptr<Material> lit(Color albedo, float roughness = 0.5f) {
    auto m = std::make_shared<Material>();
    m->albedo = albedo;
    m->roughness = roughness;
    return m;
  }
  static std::shared_ptr<Material> unlit(Color albedo) {
    auto m = std::make_shared<Material>();
    m->shading = Shading::Unlit;
    m->albedo = albedo;
    return m;
  }
  static std::shared_ptr<Material> custom(std::string shader_name) {
    auto m = std::make_shared<Material>();
    m->shading = Shading::Custom;
    m->shader = std::move(shader_name);
    return m;
  }
};

using MaterialPtr = std::shared_ptr<Material>;

}  // namespace zp::eng
