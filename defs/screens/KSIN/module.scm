# Screens of the inventory module, one source per program (NN.scr).
module KSIN
