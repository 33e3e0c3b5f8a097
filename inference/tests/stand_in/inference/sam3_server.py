from inference.stand_in import main

main("sam3")
