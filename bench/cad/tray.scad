// A hollow box open at the top: walls and floor 1.6 mm thick.
w = 1.6;
difference() {
    cube([50, 35, 15]);
    translate([w, w, w]) cube([50 - 2 * w, 35 - 2 * w, 15]);
}
