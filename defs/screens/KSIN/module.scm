# Screens of the inventory module, one source per program (NN.scr).
module KSIN
dictionary ../../dict/KSIN.dict     # element numbers are checked against it
