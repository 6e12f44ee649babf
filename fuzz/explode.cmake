# Explode on arbitrary member data: the first input byte picks the flags variant and the
# recorded size, the rest is the member's compressed data.
vespunar_add_decoder_fuzz_target(explode)
