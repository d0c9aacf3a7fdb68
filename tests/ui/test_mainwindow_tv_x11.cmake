# The window on a television: a 3840 x 2160 screen of a size Qt reports as a
# TV, and a second X screen of a small monitor beside it. No video plays, so
# the engine needs no video output.
list(APPEND launch_env "ORVO_XVFB_SCREEN=3840x2160x24" "ORVO_XVFB_ARGS=-dpi 60 -screen 1 1280x720x24")
list(APPEND env "ORVO_VO=null")
