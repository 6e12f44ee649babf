# Deflate64 on arbitrary member data: the input is one member's compressed data.
vespunar_add_decoder_fuzz_target(inflate64)
