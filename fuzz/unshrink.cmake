# Unshrink on arbitrary member data (the whole input).
vespunar_add_decoder_fuzz_target(unshrink)
