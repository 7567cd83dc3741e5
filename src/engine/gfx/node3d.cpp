/*
 * Builds node matrices by climbing the parent chain, and derives light directions, camera matrices
 * and pixel positions from them. Nothing is cached: a query walks up again, so a moved ancestor
 * shows at once. Camera results go from world matrix to view, then projection, then pixels.
 */
#include "engine/gfx/node3d.hpp"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace zp::eng {

// The rightmost factor acts first: roll about z, then pitch about x, then yaw about y.
glm::quat euler_deg(glm::vec3 deg) {
  const glm::vec3 r = glm::radians(deg);
  return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
         glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

void Node3D::look_at(glm::vec3 target, glm::vec3 up) {
  glm::mat4 parent(1.0f);
  for (Node* p = this->parent(); p; p = p->parent())
    if (auto* n = dynamic_cast<Node3D*>(p)) {
      // The nearest Node3D is enough, since its global matrix already includes its own ancestors.
      parent = n->global_matrix();
      break;
    }
  const glm::vec3 from = glm::vec3(parent * glm::vec4(position, 1.0f));
  glm::vec3 dir = target - from;
  if (glm::length(dir) < 1e-6f) return;
  dir = glm::normalize(dir);
  // An up within about 2.6 degrees of the view line gives no usable right axis, so z stands in.
  if (std::abs(glm::dot(dir, glm::normalize(up))) > 0.999f) up = {0, 0, 1};
  const glm::quat world = glm::quatLookAtRH(dir, up);
  // Takes the parent's turn out, because rotation is stored relative to the parent.
  rotation = glm::normalize(glm::inverse(glm::quat_cast(glm::mat3(parent))) * world);
}

glm::mat4 Node3D::local_matrix() const {
  glm::mat4 m = glm::mat4_cast(rotation);
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = glm::vec4(position, 1.0f);
  return m;
}

glm::mat4 Node3D::global_matrix() const {
  glm::mat4 m = local_matrix();
  for (Node* p = parent(); p; p = p->parent())
    if (auto* n = dynamic_cast<Node3D*>(p)) return n->global_matrix() * m;
  return m;
}

bool Node3D::visible_in_tree() const {
  for (const Node* p = this; p; p = p->parent())
    if (auto* n = dynamic_cast<const Node3D*>(p); n && !n->visible) return false;
  return true;
}

glm::vec3 DirectionalLight3D::direction() const {
  return glm::normalize(glm::vec3(global_matrix() * glm::vec4(0, 0, -1, 0)));
}

// At the default 70 degrees across, a 16:9 view gives tan(35 deg) / 1.778 = 0.394, so about 43
// degrees vertically.
float Camera3D::vertical_fov_rad(float aspect) const {
  const float h = glm::radians(fov_deg);
  return 2.0f * std::atan(std::tan(h / 2.0f) / std::max(aspect, 1e-4f));
}

glm::vec3 Camera3D::eye() const {
  const glm::mat4 g = global_matrix();
  return glm::vec3(g[3]) + glm::normalize(glm::vec3(g[0])) * h_offset;
}

glm::mat4 Camera3D::view() const {
  glm::mat4 g = global_matrix();
  // No scale on a camera: keep only the rotation and the (offset) position.
  const glm::vec3 x = glm::normalize(glm::vec3(g[0])), y = glm::normalize(glm::vec3(g[1])),
                  z = glm::normalize(glm::vec3(g[2]));
  glm::mat4 r(1.0f);
  r[0] = glm::vec4(x, 0);
  r[1] = glm::vec4(y, 0);
  r[2] = glm::vec4(z, 0);
  r[3] = glm::vec4(glm::vec3(g[3]) + x * h_offset, 1);
  return glm::inverse(r);
}

glm::mat4 Camera3D::projection(float aspect) const {
  return glm::perspective(vertical_fov_rad(aspect), aspect, near_plane, far_plane);
}

glm::mat4 Camera3D::view_projection(int width, int height) const {
  const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
  return projection(aspect) * view();
}

bool Camera3D::is_in_front(glm::vec3 world) const { return (view() * glm::vec4(world, 1.0f)).z < 0.0f; }

std::optional<glm::vec2> Camera3D::project(glm::vec3 world, int width, int height) const {
  // Must come before the divide: behind the camera w is negative and would mirror the point onto
  // the screen.
  if (!is_in_front(world)) return std::nullopt;
  const glm::vec4 c = view_projection(width, height) * glm::vec4(world, 1.0f);
  const glm::vec2 ndc = glm::vec2(c) / c.w;
  // Clip y points up and pixel y down, hence the flip: ndc (0.5, 0.5) in 800 x 600 gives (600,
  // 150).
  return glm::vec2((ndc.x * 0.5f + 0.5f) * float(width), (0.5f - ndc.y * 0.5f) * float(height));
}

}  // namespace zp::eng
