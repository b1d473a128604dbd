# Export profile of the movie writer: one key=value per line; '#' starts a comment.
#
# video_encoder and audio_encoder name FFmpeg encoders (`ffmpeg -encoders`).
# Every other key is an FFmpeg option of one of them (`ffmpeg -h encoder=NAME`),
# marked with the stream it goes to: ":v" for the video encoder, ":a" for the
# audio encoder. An option an encoder does not know, or a value it does not
# take, fails the export with a line in the system log naming it.
#
# This profile is the default the export uses when no profile can be read:
# MPEG-4 video at a constant quantiser of 2 (high quality), AAC audio.

video_encoder=mpeg4
flags:v=+qscale
global_quality:v=236      # quantiser 2, in FFmpeg's lambda units (2 x 118)

audio_encoder=aac
b:a=192k
# ar:a=48000              # sample rate (48000 unless set)
# ch_layout:a=stereo      # channel layout (stereo unless set)

# H.264 instead, for smaller files:
# video_encoder=libx264
# crf:v=18
# preset:v=medium
