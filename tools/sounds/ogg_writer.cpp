/*
 * Encodes a sample buffer to Ogg Vorbis and puts it in place under its final name. Samples go in
 * by chunks, come out of the encoder as blocks and then packets, and are gathered into pages that
 * put_page writes to a ".part" file. A single ok flag stops the loops at the first failed write,
 * and the shared cleanup then runs before the result is judged.
 */
#include "ogg_writer.hpp"

#include <vorbis/vorbisenc.h>

#include <cstdio>

namespace zp::snd {

namespace {

// A short write, as on a full disk, counts as failure.
bool put_page(FILE* f, const ogg_page& pg) {
  return std::fwrite(pg.header, 1, static_cast<std::size_t>(pg.header_len), f) ==
             static_cast<std::size_t>(pg.header_len) &&
         std::fwrite(pg.body, 1, static_cast<std::size_t>(pg.body_len), f) == static_cast<std::size_t>(pg.body_len);
}

}  // namespace

bool write_ogg(const std::string& path, const Buf& buf, float quality, int serial, std::string& error) {
  const std::string tmp = path + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    error = "cannot create " + tmp;
    return false;
  }
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, buf.ch, RATE, quality) != 0) {
    vorbis_info_clear(&vi);
    std::fclose(f);
    error = "vorbis encoder refused the settings";
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "ENCODER", "zanto sounds");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);

  bool ok = true;
  ogg_packet h0, h1, h2;
  vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
  ogg_stream_packetin(&os, &h0);
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  // Flushing forces the headers out now, so that audio begins on a fresh page as Vorbis in Ogg
  // requires.
  ogg_page pg;
  while (ok && ogg_stream_flush(&os, &pg) != 0) ok = put_page(f, pg);

  const std::size_t frames = buf.frames();
  std::size_t at = 0;
  bool eos = false;
  while (ok && !eos) {
    constexpr std::size_t chunk = 4096;
    // 10000 frames go in as 4096, 4096 and 1808, then n is 0.
    const std::size_t n = std::min(chunk, frames - at);
    if (n == 0) {
      // Zero tells the encoder the input has ended; the last page then carries the end mark that
      // stops the outer loop.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** in = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      // Interleaved samples are split into one array per channel.
      for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < buf.ch; ++c) in[c][i] = buf.s[(at + i) * buf.ch + c];
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      at += n;
    }
    while (ok && vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (ok && vorbis_bitrate_flushpacket(&vd, &op) == 1) {
        ogg_stream_packetin(&os, &op);
        while (ok && ogg_stream_pageout(&os, &pg) != 0) {
          ok = put_page(f, pg);
          if (ogg_page_eos(&pg)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  // The block and the analysis state go before vi, which they were built on.
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  // Closing flushes buffered data, so it can fail after successful writes.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::remove(tmp.c_str());
    error = "cannot write " + tmp;
    return false;
  }
  // Rename last, so that an interrupted build never leaves half a file behind.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    error = "cannot rename " + tmp + " to " + path;
    return false;
  }
  return true;
}

}  // namespace zp::snd
