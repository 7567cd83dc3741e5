/*
 * Declares the sound generators, each taking no arguments and returning a finished buffer by
 * value.
 */
#pragma once
#include "dsp.hpp"

namespace zp::snd {

Buf make_kick();
Buf make_net();
Buf make_post();
Buf make_save_catch();
Buf make_save_parry();
Buf make_whistle_start();
Buf make_whistle_end();
Buf make_click();
Buf make_crowd_idle();
Buf make_crowd_cheer();
Buf make_crowd_ooh();
Buf make_menu_music();

}  // namespace zp::snd
