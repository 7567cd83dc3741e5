#pragma once

namespace zp::eng {

// Which on-screen keyboard a text field asks for.
enum class KeyboardKind { text, email, number };

}  // namespace zp::eng
