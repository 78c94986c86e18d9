// A block with every edge rounded: a box swept by a sphere.
minkowski() {
    cube([30, 20, 10]);
    sphere(r = 2, $fn = 16);
}
