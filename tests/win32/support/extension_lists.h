// The extensions of the registration tables, written out as the tables list
// them: the audio block, the video block (each sorted on its own), then the
// playlists.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace extension_lists {

inline const std::vector<std::wstring> AUDIO = {
    L".aac", L".ac3", L".aif", L".aifc", L".aiff", L".alac", L".amr", L".ape", L".au", L".awb", L".caf", L".dff",
    L".dsf", L".dts", L".eac3", L".flac", L".m4a", L".m4b", L".m4r", L".mka", L".mp1", L".mp2", L".mp3", L".mpa",
    L".mpc", L".oga", L".ogg", L".opus", L".ra", L".snd", L".spx", L".tta", L".wav", L".weba", L".wma", L".wv"};
inline const std::vector<std::wstring> VIDEO = {
    L".3g2", L".3gp", L".amv", L".asf", L".avi", L".divx", L".dv", L".dvr-ms", L".f4v", L".flv", L".ivf", L".m2t",
    L".m2ts", L".m4v", L".mkv", L".mov", L".mp4", L".mpe", L".mpeg", L".mpg", L".mts", L".mxf", L".nsv", L".ogm",
    L".ogv", L".qt", L".rm", L".rmvb", L".tp", L".trp", L".ts", L".vob", L".webm", L".wmv", L".wtv", L".xvid"};
inline const std::vector<std::wstring> PLAYLISTS = {L".m3u", L".m3u8", L".pls"};

inline std::vector<std::wstring> joined(std::initializer_list<const std::vector<std::wstring> *> lists)
{
    std::vector<std::wstring> all;
    for (const auto *list : lists)
        all.insert(all.end(), list->begin(), list->end());
    return all;
}

inline const std::vector<std::wstring> ALL = joined({&AUDIO, &VIDEO, &PLAYLISTS});
inline const std::vector<std::wstring> MENU = joined({&AUDIO, &VIDEO});

}  // namespace extension_lists
